# The boot entry of a current-generation library (OS2::DLL): the version check in its
# three source forms, registration, and loading through the package's .pm.
use strict;
use warnings;
use Test::More;
use FindBin;
use lib "$FindBin::Bin/../../tests/perl";
use ToolsetTest qw(run_perl build_dir scratch_dir);

my $lib = build_dir() . '/perl/auto/OS2/DLL/libcallx.so';

# Boots the library directly in a child perl after `setup`, passing `extra` as the
# boot call's further arguments; prints the outcome and whether _call was registered.
sub boot_case {
  my ($setup, $extra) = @_;
  my $code = <<"END";
require DynaLoader;
$setup;
my \$h = DynaLoader::dl_load_file('$lib', 0) or die DynaLoader::dl_error();
my \$s = DynaLoader::dl_find_symbol(\$h, 'boot_OS2__DLL') or die 'no boot entry';
my \$boot = DynaLoader::dl_install_xsub('OS2::DLL::bootstrap', \$s, '$lib');
my \$ok = eval { \$boot->('OS2::DLL'$extra); 1 };
print \$ok ? 'passed' : "died: \$@";
print defined(&OS2::DLL::_call) ? '|registered' : '|unregistered';
END
  my ($status, $out, $err) = run_perl($code);
  return "status $status: $out$err";
}

my $mismatch = 'died: OS2::DLL object version 0.01 does not match ';
my @cases = (
  ['VERSION alone', '$OS2::DLL::VERSION = "0.01"', '', 'passed'],
  ['XS_VERSION undefined, VERSION equal', '$OS2::DLL::XS_VERSION = undef; $OS2::DLL::VERSION = "0.01"', '', 'passed'],
  ['VERSION as a number', '$OS2::DLL::VERSION = 0.01', '', 'passed'],
  ['neither variable', '', '', 'passed'],
  ['bootstrap parameter equal', '$OS2::DLL::VERSION = "9"', ', "0.01"', 'passed'],
  ['trailing zero', '$OS2::DLL::VERSION = "0.010"', '', $mismatch . '$OS2::DLL::VERSION 0.010 at '],
  ['XS_VERSION before VERSION', '$OS2::DLL::XS_VERSION = "0.02"; $OS2::DLL::VERSION = "0.01"', '',
   $mismatch . '$OS2::DLL::XS_VERSION 0.02 at '],
  ['bootstrap parameter differs', '$OS2::DLL::VERSION = "0.01"', ', "0.02"',
   $mismatch . 'bootstrap parameter 0.02 at '],
);
for my $c (@cases) {
  my ($name, $setup, $extra, $expect) = @$c;
  my $got = boot_case($setup, $extra);
  if ($expect eq 'passed') {
    is($got, "status 0: passed|registered", $name);
  } else {
    like($got, qr/^status 0: \Q$expect\E.*\|unregistered$/s, $name);
  }
}

# An earlier-generation library (VARPOOL) checks no version at all.
{
  my $varpool = build_dir() . '/perl/auto/VARPOOL/VARPOOL.so';
  my ($status, $out, $err) = run_perl(<<"END");
require DynaLoader;
\$VARPOOL::VERSION = '9.99';
my \$h = DynaLoader::dl_load_file('$varpool', 0) or die DynaLoader::dl_error();
my \$boot = DynaLoader::dl_install_xsub('VARPOOL::bootstrap', DynaLoader::dl_find_symbol(\$h, 'boot_VARPOOL'), '$varpool');
print \$boot->('VARPOOL', '1.23') && defined(&VARPOOL::call) ? 'booted' : 'not booted';
END
  is("$status $out$err", '0 booted', 'VARPOOL boots whatever the versions say');
}

# The .pm is all a script needs; a .pm whose version differs from the library's
# fails the use with the version message.
{
  my ($status, $out, $err) = run_perl('use OS2::DLL; print defined(&OS2::DLL::_call) ? "loaded" : "missing"');
  is("$status $out$err", '0 loaded', 'use OS2::DLL');

  my $dir = scratch_dir();
  mkdir "$dir/OS2";
  open(my $in, '<', build_dir() . '/perl/OS2/DLL.pm') or die $!;
  open(my $out_fh, '>', "$dir/OS2/DLL.pm") or die $!;
  while (<$in>) { s/^our \$VERSION = '0\.01';/our \$VERSION = '0.02';/; print $out_fh $_ }
  close $out_fh;
  ($status, $out, $err) = run_perl("use lib '$dir'; use OS2::DLL;");
  isnt($status, 0, 'a mismatched .pm fails the use');
  like($err, qr/^OS2::DLL object version 0\.01 does not match \$OS2::DLL::VERSION 0\.02 at /,
       'with the version message');
}

done_testing();
