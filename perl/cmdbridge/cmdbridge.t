# OS2::REXX against the real REXX interpreter: evaluation, calls back into Perl, the
# variable pool, the failure messages and the debug lines.
use strict;
use warnings;
use Test::More;
use Errno qw(EINVAL);
use FindBin;
use lib "$FindBin::Bin/../../tests/perl";
use ToolsetTest qw(run_perl);
use OS2::REXX;

# Usage texts: one argument too many and one too few.
my @signatures = (
  [constant => 'name, arg', 2, 2], [_set => 'name, value, ...', 2, undef], [_fetch => 'name, ...', 1, undef],
  [_next => 'stem', 1, 1], [_drop => 'name, ...', 1, undef], [_register => 'name', 1, 1],
  [REXX_call => 'cv', 1, 1], [REXX_eval => 'cmd', 1, 1], [REXX_eval_with => 'cmd, name, cv', 3, 3],
);
for my $s (@signatures) {
  my ($name, $params, $min, $max) = @$s;
  no strict 'refs';
  my $f = \&{"OS2::REXX::$name"};
  for my $count ($min - 1, defined $max ? $max + 1 : ()) {
    eval { $f->(('return 1') x $count) };
    like($@, qr/^\QUsage: OS2::REXX::$name($params)\E at /, "$name with $count arguments");
  }
}
is(prototype('OS2::REXX::REXX_call'), '&', 'REXX_call takes a block');

$! = 0;
is(OS2::REXX::constant('ANY', 0), 0, 'constant knows no names');
is($! + 0, EINVAL, 'and leaves EINVAL in $!');

# Evaluation and results.
my @results = (
  ['a block returning 42', sub { OS2::REXX::REXX_call { 42 } }, '42'],
  ['a program without a result', sub { OS2::REXX::REXX_eval('x = 1') }, undef],
  ['a program with a result', sub { OS2::REXX::REXX_eval('return 6*7') }, '42'],
  ['a 256-byte Perl result', sub { OS2::REXX::REXX_eval_with('r = f(); return length(r) left(r, 2)', 'f', sub { 'ab' x 128 }) }, '256 ab'],
  ['a 257-byte Perl result', sub { OS2::REXX::REXX_eval_with('r = f(); return length(r) right(r, 2)', 'f', sub { 'x' x 256 . 'z' }) }, '257 xz'],
  ['a long REXX result', sub { length OS2::REXX::REXX_eval('return copies("ab", 1000)') }, 2000],
  ['an undefined Perl result is an empty string', sub { OS2::REXX::REXX_eval_with('return "<"f()">"', 'f', sub { undef }) }, '<>'],
);
for my $r (@results) {
  my ($name, $code, $expect) = @$r;
  is($code->(), $expect, $name);
}

# Named functions, with their arguments (an omitted one ends them).
sub main::JOINED { return join('|', scalar(@_), @_) }
is(OS2::REXX::_register('Joined'), 0, '_register');
is(OS2::REXX::REXX_eval('return Joined("a", "b c", "")'), '3|a|b c|', 'a registered Perl function gets its arguments');
is(OS2::REXX::REXX_eval('return Joined("a", , "c")'), '1|a', 'an omitted argument ends them');

# Failures.
my @failures = (
  ['the pending code is taken by the first call',
   sub { OS2::REXX::REXX_eval_with('a = f(); b = f(); return a b', 'f', sub { 'one' }) },
   qr/^REXX compartment returned non-zero status -?\d+ at /],
  ['a Perl block that dies', sub { OS2::REXX::REXX_call { die "boom\n" } },
   qr/^Error inside perl function called from REXX compartment\.\nboom\n\z/],
  ['a registered function that dies', sub { sub main::DIES { die "named\n" } OS2::REXX::_register('Dies');
                                             OS2::REXX::REXX_eval('return Dies()') },
   qr/^Error inside perl function called from REXX compartment\.\nnamed\n\z/],
  ['a syntax error', sub { OS2::REXX::REXX_eval('return (') }, qr/^REXX compartment returned non-zero status -?\d+ at /],
  ['re-entry', sub { OS2::REXX::REXX_call { OS2::REXX::REXX_eval('return 1') } },
   qr/^Error inside perl function called from REXX compartment\.\nAttempt to reenter into REXX compartment at /],
);
for my $f (@failures) {
  my ($name, $code, $expect) = @$f;
  local $SIG{__WARN__} = sub {};
  my $got = eval { $code->(); 'lived' } // $@;
  like($got, $expect, $name);
}
is(OS2::REXX::REXX_eval('return "still" "works"'), 'still works', 'the guard is cleared after failures');
eval { die "old\n" };
is(OS2::REXX::REXX_eval('return 1'), '1', 'an old $@ is not taken for a failure of the program');

# The variable pool, from Perl code that REXX called.
sub in_rexx {
  my ($program, $code) = @_;
  return OS2::REXX::REXX_eval_with($program, 'perl', $code);
}
sub show { join ',', map { defined $_ ? "<$_>" : 'undef' } @_ }
is(in_rexx('call perl; return a || "/" || b', sub { OS2::REXX::_set('A', 1, 'B') }), '1/', '_set with an odd count sets the last to ""');
is(in_rexx('a = "x"; return perl()', sub { OS2::REXX::_set('A', 'y') . OS2::REXX::_drop('A') . show(OS2::REXX::_fetch('A')) }),
   '11undef', '_drop');
is(in_rexx('a = "va"; return perl()', sub { show(OS2::REXX::_fetch('A', 'NEVER', 'A')) }), '<va>,undef,<va>',
   '_fetch: one value per name, undef for a variable never set');
is(in_rexx('s.1 = "one"; s.two = ""; t.3 = "no"; return perl()',
           sub { my @all; while (my @pair = OS2::REXX::_next('S.')) { push @all, show(@pair) } join ' ', sort @all }),
   '<1>,<one> <TWO>,<>', '_next gives the tails and values of the stem, then the empty list');
is(show(OS2::REXX::_fetch('A')), '', '_fetch outside REXX gives the empty list');
is(OS2::REXX::_set('A', 1), 0, '_set outside REXX fails');
eval { OS2::REXX::_next('S.') };
like($@, qr/^Error \d+ when in _next at /, '_next outside REXX dies');

# Debug lines and a missing interpreter, in child processes.
my $debug_code = <<'END';
use OS2::REXX;
OS2::REXX::REXX_eval_with('a = "va"; s.x = 1; return perl()', 'perl', sub {
  OS2::REXX::_set('B', 'vb', 'C'); OS2::REXX::_fetch('A', 'B'); OS2::REXX::_drop('B'); my @p = OS2::REXX::_next('S.'); @p = OS2::REXX::_next('S.'); 1 });
END
my ($status, $out, $err) = run_perl($debug_code, PERL_REXX_DEBUG => '');
is($status, 0, 'debug run');
is($err, "VARPOOL::_set B='vb' C=''\n  rc=1\nVARPOOL::_fetch 'A' 'B'\n  A='va'\n  B='vb'\n"
       . "VARPOOL::_next stem='S.'\n  S.X='1'\nVARPOOL::_next stem='S.'\n  rc=2\n", 'the debug lines');
($status, $out, $err) = run_perl($debug_code, PERL_REXX_DEBUG => undef);
is("$status $err", '0 ', 'no debug lines without PERL_REXX_DEBUG');

for my $c (['REXX_eval', q{OS2::REXX::REXX_eval('return 1')}], ['_register', q{OS2::REXX::_register('X')}],
           ['_fetch', q{OS2::REXX::_fetch('X')}]) {
  my ($name, $call) = @$c;
  ($status, $out, $err) = run_perl("use OS2::REXX; eval { $call }; print \$@; print OS2::REXX::REXX_eval('') // 'x' if 0",
                                   TOOLSET_REXX_LIBRARY => '/nonexistent/librexx.so');
  is("$status $out$err", "0 REXX not available\n", "$name without the interpreter");
}

done_testing();
