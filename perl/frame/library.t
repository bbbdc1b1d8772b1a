# The shape of one extension library: the dynamic symbol table defines exactly its
# boot entry, and the description record is there (current generation) or absent.
use strict;
use warnings;
use Test::More;

my ($file, $symbol, $record) = @ARGV;
ok(-f $file, "$file exists") or BAIL_OUT("library not built");

my @defined = map { (split ' ')[-1] } grep { /\S/ } qx(nm -D --defined-only '$file');
is($?, 0, 'nm read the library');
is_deeply(\@defined, [$symbol], "the library defines only $symbol");

open(my $fh, '<:raw', $file) or die "$file: $!";
my $bytes = do { local $/; <$fh> };
close $fh;
if ($record eq '-') {
  unlike($bytes, qr/\@#[^\0]*#\@ /, 'no description record');
} else {
  ok(index($bytes, "$record\0") >= 0, "description record '$record'");
}
done_testing();
