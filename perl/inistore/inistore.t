# OS2::PrfDB: profiles by application and key, the user and system profiles, and
# what crashes and concurrent writers leave behind.
use strict;
use warnings;
use Test::More;
use FindBin;
use lib "$FindBin::Bin/../../tests/perl";
use ToolsetTest qw(run_perl scratch_dir usage_croaks);
use OS2::PrfDB;

my $dir = scratch_dir();
$ENV{USER_INI} = "$dir/user.ini";
$ENV{SYSTEM_INI} = "$dir/system.ini";

my $h = OS2::Prf::Open("$dir/a.ini");
ok($h, 'a new profile opens');
is((stat "$dir/a.ini")[2] & 0777, 0600, 'and is owner-only');

# Values: binary data, numbers, explicit lengths, empty values.
ok(OS2::Prf::Set($h, 'App', 'bin', "a\0b\0"), 'binary value');
is(OS2::Prf::Get($h, 'App', 'bin'), "a\0b\0", 'binary value read back');
is(OS2::Prf::GetLength($h, 'App', 'bin'), 4, 'its length');
ok(OS2::Prf::Set($h, 'App', 'num', 12.5), 'numeric value');
is(OS2::Prf::Get($h, 'App', 'num'), '12.5', 'stored as its decimal text');
ok(OS2::Prf::Set($h, 'App', 'part', 'abcdef', 3), 'explicit length');
is(OS2::Prf::Get($h, 'App', 'part'), 'abc', 'that many bytes stored');
ok(!OS2::Prf::Set($h, 'App', 'over', 'abc', 4), 'a length beyond the value is refused');
is(OS2::Prf::Get($h, 'App', 'over'), undef, 'and nothing is stored');
ok(OS2::Prf::Set($h, 'App', 'empty', ''), 'empty value');
is(OS2::Prf::Get($h, 'App', 'empty'), '', 'an empty value with app and key given is the empty string');
ok(OS2::Prf::Set($h, 'Second', 'k', 'v'), 'second application');

# Enumeration: the NUL-separated lists of the profile calls.
is(OS2::Prf::Get($h, undef, undef), "App\0Second\0\0", 'application names');
is(OS2::Prf::Get($h, 'App', undef), "bin\0empty\0num\0part\0\0", 'key names');
is(OS2::Prf::GetLength($h, undef, undef), 12, 'length of the application list');

# Deletion: undef value deletes the key, undef key the application.
ok(OS2::Prf::Set($h, 'App', 'num', undef), 'undef value');
is(OS2::Prf::Get($h, 'App', 'num'), undef, 'deletes the key');
is(OS2::Prf::GetLength($h, 'App', 'num'), -1, 'no length for a missing key');
ok(OS2::Prf::Set($h, 'App', undef, undef), 'undef key');
is(OS2::Prf::Get($h, 'App', undef), undef, 'deletes the application');
is(OS2::Prf::Get($h, undef, undef), "Second\0\0", 'one application left');

# Another process sees what was written, and writes what this one then reads.
my ($status, $out, $err) = run_perl(
  qq{use OS2::PrfDB; my \$h = OS2::Prf::Open('$dir/a.ini'); print OS2::Prf::Get(\$h, 'Second', 'k');}
  . q{ OS2::Prf::Set($h, 'Child', 'k', 'from child') or die 'Set';});
is($out, 'v', 'another process reads the value') or diag($err);
is(OS2::Prf::Get($h, 'Child', 'k'), 'from child', 'and its write is seen here');

ok(OS2::Prf::Close($h), 'close');
$! = 0;
is(OS2::Prf::Close($h), 0, 'closing again fails');
is($! + 0, 12345679, 'with the OS/2 marker in $!');
is(OS2::Prf::Get($h, 'Second', 'k'), undef, 'a closed handle reads nothing');
is(OS2::Prf::Set($h, 'Second', 'k', 'v'), 0, 'nor writes');
is(OS2::Prf::Get(987654, 'a', 'b'), undef, 'a handle never opened');
is(OS2::Prf::Open(undef), 0, 'no name, no profile');

# Files that are not profiles are refused and left alone.
open(my $fh, '>', "$dir/text.ini") or die;
print $fh "[App]\nkey=value\n";
close $fh;
is(OS2::Prf::Open("$dir/text.ini"), 0, 'a text file is not a profile');
open($fh, '<', "$dir/text.ini") or die;
is(do { local $/; <$fh> }, "[App]\nkey=value\n", 'and is not overwritten');
close $fh;

# The predefined handles.
is(OS2::Prf::System(0), 0, 'System(0)');
is(OS2::Prf::System(1), -1, 'System(1)');
is(OS2::Prf::System(2), -2, 'System(2)');
eval { OS2::Prf::System(3) };
like($@, qr/^Wrong profile id 3 at /, 'System(3) dies');
is_deeply(OS2::Prf::Profiles(), ["$dir/user.ini", "$dir/system.ini"], 'profile names from USER_INI and SYSTEM_INI');
ok(OS2::Prf::Set(-1, 'U', 'k', 'user'), 'write to the user profile');
ok(OS2::Prf::Set(-2, 'S', 'k', 'system'), 'write to the system profile');
is(OS2::Prf::Get(0, 'S', 'k'), 'system', 'handle 0 reads the system profile too');
is(OS2::Prf::Get(-1, 'S', 'k'), undef, 'the user profile does not have it');

ok(OS2::Prf::SetUser("$dir/other.ini"), 'SetUser');
is(OS2::Prf::Profiles()->[0], "$dir/other.ini", 'switches the user profile');
is(OS2::Prf::Profiles()->[1], "$dir/system.ini", 'and keeps the system profile');
is(OS2::Prf::Get(-1, 'U', 'k'), undef, 'the new user profile is a fresh one');
my $long = "$dir/" . ('x' x (256 - length("$dir/")));
is(length $long, 256, 'a name of 256 characters');
ok(OS2::Prf::SetUser($long), 'is accepted');
eval { OS2::Prf::SetUser($long . 'y') };
like($@, qr/^User profile name too long at /, 'one of 257 dies');
eval { OS2::Prf::SetUser(undef) };
like($@, qr/^User profile name not defined at /, 'undef dies');
is(OS2::Prf::Profiles()->[0], $long, 'and reported whole');
($status, $out, $err) = run_perl(q{use OS2::PrfDB; OS2::Prf::Profiles()}, USER_INI => '/' . ('x' x 256));
like($err, qr/^Panic: Profile names too long at /, 'Profiles dies on a name longer than its buffer');
ok(!OS2::Prf::SetUser("$dir/text.ini"), 'SetUser to a file that is not a profile fails');

# Usage texts.
my @usage = (
  ['Open', 'pszFileName', [], [1, 2]],
  ['Close', 'hini', [], [1, 2]],
  ['Get', 'hini, app, key', [1, 2], [1, 2, 3, 4]],
  ['Set', 'hini, app, key, s, l = (SvPOK(ST(3)) ? SvCUR(ST(3)): -1)', [1, 2, 3], [1, 2, 3, 4, 5, 6]],
  ['GetLength', 'hini, app, key', [1, 2], [1, 2, 3, 4]],
  ['System', 'key', [], [1, 2]],
  ['Profiles', '', [1]],
  ['SetUser', 'sv', [], [1, 2]],
);
usage_croaks('OS2::Prf', @usage);

# Starts a child perl running `code` with its standard output on a pipe.
sub start_perl {
  my ($code, $stdin) = @_;
  pipe(my $r, my $w) or die;
  my $pid = fork() // die;
  if ($pid == 0) {
    close $r;
    open(STDOUT, '>&', $w) or die;
    open(STDIN, '<&', $stdin) or die if $stdin;
    exec($^X, '-e', $code) or die;
  }
  close $w;
  return ($pid, $r);
}

# A writer killed in the middle of many writes: every write it reported is there.
my $crash = "$dir/crash.ini";
my ($pid, $from) = start_perl(qq{use OS2::PrfDB; \$| = 1; my \$h = OS2::Prf::Open('$crash') or die;}
  . q{ for my $i (0 .. 1_000_000) { OS2::Prf::Set($h, 'Crash', "k$i", "value $i" x 20) or die; print "$i\n" }});
my @done;
while (my $line = <$from>) {
  chomp $line;
  push @done, $line;
  last if @done == 300;
}
kill 'KILL', $pid;
while (my $line = <$from>) { chomp $line; push @done, $line }
waitpid($pid, 0);
is($? & 127, 9, 'the writer was killed');
my $c = OS2::Prf::Open($crash);
ok($c, 'the profile still opens');
my $missing = grep { (OS2::Prf::Get($c, 'Crash', "k$_") // '') ne "value $_" x 20 } @done;
is($missing, 0, scalar(@done) . ' reported writes all kept');
OS2::Prf::Close($c);

# Two writers at once lose no key.
my $shared = "$dir/shared.ini";
pipe(my $go_r, my $go_w) or die;
my @writers;
for my $w (1, 2) {
  push @writers, [start_perl(qq{use OS2::PrfDB; my \$h = OS2::Prf::Open('$shared') or die; my \$go = <STDIN>;}
    . qq{ for my \$i (1 .. 300) { OS2::Prf::Set(\$h, 'Both', "w$w-\$i", \$i) or die "Set \$i" } print "done\\n";}, $go_r)];
}
close $go_r;
close $go_w;  # both start now
for my $wr (@writers) {
  my ($wpid, $wout) = @$wr;
  is(scalar(<$wout>), "done\n", "writer $wpid finished");
  waitpid($wpid, 0);
}
my $s = OS2::Prf::Open($shared);
my @keys = split /\0/, OS2::Prf::Get($s, 'Both', undef);
is(scalar(@keys), 600, 'both writers kept all their keys');

done_testing();
