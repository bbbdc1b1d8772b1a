# The loops of run_prf.sh; prints calls per second and the ratios.
use strict;
use warnings;
use Time::HiRes qw(time);
use OS2::PrfDB;

my ($work, $calls) = @ARGV;
my $value = 'v' x 32;

sub rate { my ($n, $t) = @_; return $t > 0 ? $n / $t : 0 }

my $h = OS2::Prf::Open("$work/bench.ini") or die "cannot open the profile\n";
my $t0 = time;
for my $i (1 .. $calls) { OS2::Prf::Set($h, 'Bench', "key$i", $value) or die "Set $i failed\n" }
my $t1 = time;
for my $i (1 .. $calls) { defined OS2::Prf::Get($h, 'Bench', "key$i") or die "Get $i failed\n" }
my $t2 = time;
OS2::Prf::Close($h);

my %hash;
my $t3 = time;
for my $i (1 .. $calls) { $hash{Bench}{"key$i"} = $value }
my $t4 = time;
for my $i (1 .. $calls) { defined $hash{Bench}{"key$i"} or die }
my $t5 = time;

my ($sql_set, $sql_get);
if (system('sh', '-c', 'command -v sqlite3 >/dev/null') == 0) {
  # The same statements, one autocommitted statement each, through the SQLite shell.
  open(my $fh, '>', "$work/set.sql") or die;
  print $fh "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n",
    "CREATE TABLE p(app BLOB NOT NULL, key BLOB NOT NULL, value BLOB NOT NULL, PRIMARY KEY(app, key)) WITHOUT ROWID;\n";
  print $fh "INSERT OR REPLACE INTO p VALUES('Bench', 'key$_', '$value');\n" for 1 .. $calls;
  close $fh;
  open($fh, '>', "$work/get.sql") or die;
  print $fh "SELECT value FROM p WHERE app='Bench' AND key='key$_';\n" for 1 .. $calls;
  close $fh;
  my $s0 = time;
  system("sqlite3 '$work/sql.db' < '$work/set.sql' > /dev/null") == 0 or die "sqlite3 failed\n";
  my $s1 = time;
  system("sqlite3 '$work/sql.db' < '$work/get.sql' > /dev/null") == 0 or die "sqlite3 failed\n";
  my $s2 = time;
  ($sql_set, $sql_get) = (rate($calls, $s1 - $s0), rate($calls, $s2 - $s1));
}

my ($set, $get) = (rate($calls, $t1 - $t0), rate($calls, $t2 - $t1));
my ($hset, $hget) = (rate($calls, $t4 - $t3), rate($calls, $t5 - $t4));
printf "%-6s %14s %14s %14s %12s %12s\n", '', 'OS2::Prf', 'plain hash', 'SQLite stmt', 'hash/Prf', 'SQLite/Prf';
for my $row (['Set', $set, $hset, $sql_set], ['Get', $get, $hget, $sql_get]) {
  my ($name, $ours, $floor, $sql) = @$row;
  printf "%-6s %14.0f %14.0f %14s %12.1f %12s\n", $name, $ours, $floor,
    defined $sql ? sprintf('%.0f', $sql) : '-', $floor / $ours, defined $sql ? sprintf('%.2f', $sql / $ours) : '-';
}
print "(calls per second; ratios above 1 mean the other is faster)\n";
