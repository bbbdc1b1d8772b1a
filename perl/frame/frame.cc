#include "perl/frame/frame.h"

#include <cstdio>
#include <cstring>

namespace perl_frame {

xs::xs(pTHX_ CV* cv, unchecked_t) : my_perl(aTHX), cv_(cv) {
  SV** sp = PL_stack_sp;
  I32 ax = POPMARK;
  SV** mark = PL_stack_base + ax++;
  ax_ = ax;
  items_ = static_cast<I32>(sp - mark);
}

xs::xs(pTHX_ CV* cv) : xs(aTHX_ cv, unchecked_t{}) {
  auto* f = static_cast<const function*>(CvXSUBANY(cv).any_ptr);
  if (f == nullptr) return;
  if (items_ < f->min_args || (f->max_args >= 0 && items_ > f->max_args)) usage();
}

void xs::usage() const {
  auto* f = static_cast<const function*>(CvXSUBANY(cv_).any_ptr);
  croak_xs_usage(cv_, f != nullptr ? f->parameters : "");
}

void xs::sv_result(SV* mortal) {
  // The result slot is the first argument's; a call without arguments still owns it.
  SV** sp = PL_stack_base + ax_ - 1;
  EXTEND(sp, 1);
  PL_stack_base[ax_] = mortal;
  PL_stack_sp = PL_stack_base + ax_;
}

void xs::integer_result(IV value) {
  SV* sv = sv_newmortal();
  sv_setiv_mg(sv, value);
  sv_result(sv);
}

void xs::string_result(const char* p, std::size_t len) {
  SV* sv = sv_newmortal();
  sv_setpvn_mg(sv, p, len);
  sv_result(sv);
}

void xs::undef_result() { sv_result(&PL_sv_undef); }

void xs::true_result() { sv_result(&PL_sv_yes); }

void xs::empty_result() { PL_stack_sp = PL_stack_base + ax_ - 1; }

void xs::list_result(std::span<SV* const> mortals) {
  SV** sp = PL_stack_base + ax_ - 1;
  EXTEND(sp, static_cast<SSize_t>(mortals.size()));
  for (SV* sv : mortals) *++sp = sv;
  PL_stack_sp = sp;
}

void check_version(const xs& call, const char* compiled) {
  PerlInterpreter* my_perl = call.interpreter();
  const char* module = SvPV_nolen(call.arg(0));
  SV* value = nullptr;
  const char* source = nullptr;
  bool from_variable = false;
  if (call.count() >= 2) {
    value = call.arg(1);
    source = "bootstrap parameter";
  } else {
    // Look the variables up without creating them.
    SV* name = sv_2mortal(newSVpvf("%s::XS_VERSION", module));
    value = get_sv(SvPV_nolen(name), 0);
    source = "XS_VERSION";
    if (value == nullptr || !SvOK(value)) {
      name = sv_2mortal(newSVpvf("%s::VERSION", module));
      value = get_sv(SvPV_nolen(name), 0);
      source = "VERSION";
    }
    from_variable = true;
  }
  if (value == nullptr) return;
  if (SvOK(value)) {
    STRLEN len = 0;
    const char* text = SvPV(value, len);
    if (len == std::strlen(compiled) && std::memcmp(text, compiled, len) == 0) return;
  }
  croak("%s object version %s does not match %s%s%s%s %" SVf, module, compiled,
        from_variable ? "$" : "", from_variable ? module : "", from_variable ? "::" : "",
        source, SVfARG(value));
}

void register_functions(pTHX_ const char* package, std::span<const function> functions,
                        const char* file) {
  for (const function& f : functions) {
    SV* full = sv_2mortal(newSVpvf("%s::%s", package, f.name));
    CV* cv = newXS_flags(SvPV_nolen(full), f.body, file, f.prototype, 0);
    CvXSUBANY(cv).any_ptr = const_cast<function*>(&f);
  }
}

void boot(pTHX_ CV* cv, const char* package, const char* version,
          std::span<const function> functions, void (*initialise)(pTHX), const char* file) {
  xs call(aTHX_ cv, xs::unchecked_t{});
  if (version != nullptr) check_version(call, version);
  register_functions(aTHX_ package, functions, file);
  if (initialise != nullptr) initialise(aTHX);
  call.true_result();
}

IV constant_value(const char* name, std::span<const constant_entry> table, bool clear_errno) {
  if (clear_errno) errno = 0;
  for (const constant_entry& c : table)
    if (std::strcmp(name, c.name) == 0) return c.value;
  errno = EINVAL;
  return 0;
}

void constant_without_names(pTHX_ CV* cv) {
  xs call(aTHX_ cv);
  const char* name = call.string(0);
  IV value = constant_value(name, {}, false);
  int error = errno;  // making the result must not disturb $!
  call.integer_result(value);
  errno = error;
}

namespace {
unsigned long os2_error = 0;
}  // namespace

void record_os2_error(unsigned long code, unsigned long error_class) {
  os2_error = ((error_class & 0xffff) << 16) | (code & 0xffff);
  errno = os2_error_marker;
}

unsigned long last_os2_error() { return os2_error; }

}  // namespace perl_frame
