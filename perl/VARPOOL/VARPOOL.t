# VARPOOL: direct calls by address and the variable pool of the calling REXX program
# (run through OS2::REXX), with the differences from OS2::REXX's own pool functions.
use strict;
use warnings;
use Test::More;
use Errno qw(EINVAL);
use FindBin;
use lib "$FindBin::Bin/../../tests/perl";
use ToolsetTest qw(run_perl rexx_test_function);
use VARPOOL;
use OS2::REXX;

my @signatures = (
  [constant => 'name,arg', 2, 2], [call => 'name, address, queue="SESSION", ...', 2, undef],
  [set => 'name,value,...', 2, undef], [fetch => 'name, ...', 1, undef], [next => 'stem', 1, 1],
  [drop => 'name,...', 1, undef],
);
for my $s (@signatures) {
  my ($name, $params, $min, $max) = @$s;
  no strict 'refs';
  my $f = \&{"VARPOOL::$name"};
  for my $count ($min - 1, defined $max ? $max + 1 : ()) {
    eval { $f->(('x') x $count) };
    like($@, qr/^\QUsage: VARPOOL::$name($params)\E at /, "$name with $count arguments");
  }
}
$! = 0;
is(VARPOOL::constant('ANY', 0), 0, 'constant knows no names');
is($! + 0, EINVAL, 'and leaves EINVAL in $!');

my $echo = rexx_test_function('EchoArgs');
is(VARPOOL::call('fn', $echo), 'fn|0|SESSION', 'call with two arguments');
is(VARPOOL::call('fn', $echo, 'Q', 'a'), 'fn|1|Q|a', 'call with a queue and an argument');
is(VARPOOL::call('fn', rexx_test_function('FailWithResult')), undef, 'a non-zero return gives undef');

sub in_rexx { OS2::REXX::REXX_eval_with($_[0], 'perl', $_[1]) }
sub show { join ',', map { defined $_ ? "<$_>" : 'undef' } @_ }
is(in_rexx('call perl; return a || "/" || b', sub { VARPOOL::set('A', 1, 'B') }), '1/', 'set');
is(in_rexx('a = "va"; return perl()', sub { show(VARPOOL::fetch('A', 'NEVER')) }), '<va>,undef', 'fetch');
is(in_rexx('a = "x"; return perl()', sub { VARPOOL::drop('A') . show(VARPOOL::fetch('A')) }), '1undef', 'drop');
is(in_rexx('s.1 = "one"; s.2 = "two"; return perl()',
           sub { my @all; while (my @pair = VARPOOL::next('S.')) { push @all, show(@pair) } join ' ', sort @all }),
   '<1>,<one> <2>,<two>', 'next, then the empty list');
is(show(VARPOOL::next('S.')), '', 'next outside REXX ends the list instead of dying');
is(VARPOOL::set('A', 1), 0, 'set outside REXX fails');

my ($status, $out, $err) = run_perl(<<"END", PERL_REXX_DEBUG => '1');
use lib '$FindBin::Bin/../../tests/perl'; use ToolsetTest 'rexx_test_function'; use VARPOOL; use OS2::REXX;
VARPOOL::call('fn', rexx_test_function('EchoArgs'), 'Q', 'x');
OS2::REXX::REXX_eval_with('a = 1; return perl()', 'perl', sub { VARPOOL::set('A', 2); VARPOOL::fetch('A'); 1 });
VARPOOL::next('S.');
END
is($status, 0, 'debug run');
is($err, "VARPOOL::call name: 'fn' args: 'x'\n  rc=0, result='fn|1|Q|x'\n"
       . "VARPOOL::set A='2'\n  rc=0\nVARPOOL::fetch 'A'\n  A='2'\n"
       . "VARPOOL::next stem='S.'\n  rc=90\n", 'the debug lines');

done_testing();
