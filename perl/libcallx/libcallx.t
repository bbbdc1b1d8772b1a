# OS2::DLL::_call: the direct call through a function address.
use strict;
use warnings;
use Test::More;
use FindBin;
use lib "$FindBin::Bin/../../tests/perl";
use ToolsetTest qw(run_perl rexx_test_function);
use OS2::DLL;

my %f = map { $_ => rexx_test_function($_) } qw(EchoArgs EmptyResult FailWithResult LongResult);

my @cases = (
  ['two arguments: no arguments, queue SESSION', ['fn', $f{EchoArgs}], 'fn|0|SESSION'],
  ['empty queue is SESSION', ['fn', $f{EchoArgs}, ''], 'fn|0|SESSION'],
  ['arguments with their lengths', ['fn', $f{EchoArgs}, 'Q', 'a', "b\0c", ''], "fn|3|Q|a|b\0c|"],
  ['result length 0', ['fn', $f{EmptyResult}], ''],
  ['non-zero return is undef', ['fn', $f{FailWithResult}], undef],
  ['result in a buffer of its own', ['fn', $f{LongResult}, 'Q', '1000'], 'x' x 1000],
);
for my $c (@cases) {
  my ($name, $args, $expect) = @$c;
  is(OS2::DLL::_call(@$args), $expect, $name);
}

my $usage = 'Usage: OS2::DLL::_call(name, address, queue="SESSION", ...)';
for my $args ([], ['fn']) {
  eval { OS2::DLL::_call(@$args) };
  like($@, qr/^\Q$usage\E at /, scalar(@$args) . ' arguments croak with the usage text');
}
for my $bad (0, 12345) {
  eval { OS2::DLL::_call('fn', $bad) };
  like($@, qr/^OS2::DLL::_call: $bad is not the address of a function at /, "address $bad is refused");
}

# The package's own lookup of functions by name.
{
  my $dir = ToolsetTest::build_dir() . '/tests/perl';
  my $dll = OS2::DLL->load('perltest_rexx.so', '/nonexistent', $dir);
  ok($dll, 'load finds a library in the directories given');
  is($dll->EchoArgs('a', 'b'), 'EchoArgs|2|SESSION|a|b', 'a function called by name');
  is($dll->call('FailWithResult'), undef, 'and through call');
  eval { $dll->NoSuchFunction() };
  like($@, qr/^No function NoSuchFunction in perltest_rexx\.so at /, 'a missing function croaks');
  is(OS2::DLL->load('no-such-library.so'), undef, 'a missing library gives undef');
}

# Debug lines.
my $code = "use lib '$FindBin::Bin/../../tests/perl'; use ToolsetTest 'rexx_test_function'; use OS2::DLL;"
  . " OS2::DLL::_call('fn', rexx_test_function('EchoArgs'), '', 'a', 'bc')";
my ($status, $out, $err) = run_perl($code, PERL_REXX_DEBUG => '');
is($status, 0, 'debug run');
is($err, "VARPOOL::_call name: 'fn' args: 'a' 'bc'\n  rc=0, result='fn|2|SESSION|a|bc'\n", 'debug lines');
($status, $out, $err) = run_perl($code, PERL_REXX_DEBUG => undef);
is($err, '', 'no debug lines without PERL_REXX_DEBUG');

done_testing();
