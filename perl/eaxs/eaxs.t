# OS2::ExtAttr over the file system's extended attributes, with fixtures in the build
# tree's scratch directory.
use strict;
use warnings;
use Test::More;
use Errno qw(EINVAL ENOTSUP);
use FindBin;
use lib "$FindBin::Bin/../../tests/perl";
use ToolsetTest qw(scratch_dir);
use OS2::ExtAttr;

my $dir = scratch_dir();
sub fixture {
  my ($name) = @_;
  my $path = "$dir/$name";
  open(my $fh, '>', $path) or die "$path: $!";
  print $fh "contents\n";
  close $fh;
  return $path;
}
# What the system's own xattr tool sees.
sub getfattr {
  my ($path, $name) = @_;
  my $out = qx(getfattr --only-values -n '$name' '$path' 2>/dev/null);
  return $? == 0 ? $out : undef;
}
sub peek { my ($address, $size) = @_; return unpack("P$size", pack('J', $address)) }
sub address_of { return unpack('J', pack('p', $_[0])) }

# Usage texts: one argument too many, and one too few where there is a minimum.
my @signatures = (
  [value => 'ead, index', 2, 2], [replace => 'ead, index, sv, flag = 0', 3, 4],
  [add => 'ead, name, sv, flag = 0', 3, 4], [_free => 'ptr', 1, 1],
  [_get => 'dst, path, handle, name', 4, 4], [_put => 'src, path, handle, name', 4, 4],
  [_remove => 'path, handle, name', 3, 3], [_add => 'ead, name, flags, value, size', 5, 5],
  [_clear => 'ead', 1, 1], [_copy => 'dst_ead, src_ead, src_index', 3, 3], [_count => 'ead', 1, 1],
  [_create => '', 0, 0], [_delete => 'ead, index', 2, 2], [_destroy => 'ead', 1, 1],
  [_fea2list_size => 'ead', 1, 1], [_fea2list_to_fealist => 'src', 1, 1],
  [_fealist_to_fea2list => 'src', 1, 1], [_find => 'ead, name', 2, 2], [_get_fea2list => 'ead', 1, 1],
  [_get_flags => 'ead, index', 2, 2], [_get_name => 'ead, index', 2, 2],
  [_get_value => 'ead, index', 2, 2], [_name_len => 'ead, index', 2, 2],
  [_read => 'ead, path, handle, flags', 4, 4], [_replace => 'ead, index, flags, value, size', 5, 5],
  [_sort => 'ead', 1, 1], [_use_fea2list => 'ead, src', 2, 2], [_value_size => 'ead, index', 2, 2],
  [_write => 'ead, path, handle, flags', 4, 4],
);
{
  my $ead = OS2::ExtAttr::_create();
  OS2::ExtAttr::add($ead, 'KEEP', 'kept');
  for my $s (@signatures) {
    my ($name, $params, $min, $max) = @$s;
    no strict 'refs';
    my $f = \&{"OS2::ExtAttr::$name"};
    for my $count (grep { $_ >= 0 } $max + 1, $min - 1) {
      eval { $f->(($ead) x $count) };
      like($@, qr/^\QUsage: OS2::ExtAttr::$name($params)\E at /, "$name with $count arguments");
    }
  }
  is(OS2::ExtAttr::_count($ead), 1, 'the croaking calls changed nothing');
  OS2::ExtAttr::_destroy($ead);
}

# Descriptor editing through the convenience forms.
{
  my $ead = OS2::ExtAttr::_create();
  ok($ead > 0, '_create gives an address');
  my $plain = OS2::ExtAttr::add($ead, 'PLAIN', "a\0b\0");
  my $flagged = OS2::ExtAttr::add($ead, '.TYPE', 'Text', 128);
  is(OS2::ExtAttr::_get_flags($ead, $plain), 0, 'add without flag: 0');
  is(OS2::ExtAttr::_get_flags($ead, $flagged), 128, 'add with flag 128');
  is(OS2::ExtAttr::value($ead, $plain), "a\0b\0", 'value keeps NUL bytes and the recorded length');
  is(OS2::ExtAttr::replace($ead, $flagged, 'Plain text'), 0, 'replace');
  is(OS2::ExtAttr::value($ead, $flagged), 'Plain text', 'replaced value');
  is(OS2::ExtAttr::_get_flags($ead, $flagged), 0, 'replace without flag sets 0');
  is(OS2::ExtAttr::_find($ead, '.TYPE'), $flagged, '_find');
  is(OS2::ExtAttr::_find($ead, 'NONE'), -1, '_find of a missing name');
  is(OS2::ExtAttr::_name_len($ead, $flagged), 5, '_name_len');
  is(OS2::ExtAttr::_get_name($ead, $flagged), '.TYPE', '_get_name');
  is(OS2::ExtAttr::_value_size($ead, $plain), 4, '_value_size');
  my $address = OS2::ExtAttr::_get_value($ead, $plain);
  is(peek($address, 4), "a\0b\0", '_get_value gives the value address');
  my $raw = "raw bytes";
  my $i = OS2::ExtAttr::_add($ead, 'RAW', 1, address_of($raw), 3);
  is(OS2::ExtAttr::value($ead, $i), 'raw', '_add from an address and size');
  $address = OS2::ExtAttr::_get_value($ead, $plain);  # the descriptor changed since
  is(OS2::ExtAttr::_replace($ead, $i, 2, $address, 2), 0, '_replace from an address');
  is(OS2::ExtAttr::value($ead, $i), "a\0", 'replaced from the address');

  my $copy = OS2::ExtAttr::_create();
  ok(OS2::ExtAttr::_copy($copy, $ead, $plain) > 0, '_copy');
  is(OS2::ExtAttr::value($copy, 1), "a\0b\0", 'copied value');
  OS2::ExtAttr::_sort($ead);
  is(join(',', map { OS2::ExtAttr::_get_name($ead, $_) } 1 .. OS2::ExtAttr::_count($ead)),
     '.TYPE,PLAIN,RAW', '_sort by name');
  is(OS2::ExtAttr::_delete($ead, 1), 0, '_delete');
  is(OS2::ExtAttr::_count($ead), 2, '_count after delete');
  my @results = map { [ $_->() ] } sub { OS2::ExtAttr::_sort($ead) }, sub { OS2::ExtAttr::_clear($ead) },
    sub { OS2::ExtAttr::_destroy($copy) };
  is_deeply(\@results, [[], [], []], '_sort, _clear and _destroy return the empty list');
  is(scalar(OS2::ExtAttr::_sort($ead)), undef, 'so in scalar context they give undef');
  is(OS2::ExtAttr::_count($ead), 0, '_clear emptied the descriptor');

  eval { OS2::ExtAttr::value($ead, 1) };
  like($@, qr/^Error getting size of EA: Invalid argument at /, 'value of a missing entry croaks');
  is(OS2::ExtAttr::_get_name($ead, 1), undef, '_get_name of a missing entry is undef');
  OS2::ExtAttr::_destroy($ead);
  for my $bad ($ead, 0, 12345) {
    eval { OS2::ExtAttr::_count($bad) };
    like($@, qr/^OS2::ExtAttr::_count: $bad is not a live EA descriptor at /, "descriptor $bad is refused");
  }
}

# Files: write, read back by path and by handle, merge, single attributes.
{
  my $file = fixture('written');
  my $ead = OS2::ExtAttr::_create();
  OS2::ExtAttr::add($ead, '.LONGNAME', "Long name\0with NUL", 0x80);
  OS2::ExtAttr::add($ead, 'PLAIN', 'plain');
  is(OS2::ExtAttr::_write($ead, $file, -1, 0), 0, '_write by path');
  is(getfattr($file, 'user.PLAIN'), 'plain', 'the xattr tool sees user.PLAIN');
  is(getfattr($file, 'user..LONGNAME'), "Long name\0with NUL", 'and user..LONGNAME with its bytes');

  open(my $fh, '<', $file) or die;
  my $back = OS2::ExtAttr::_create();
  is(OS2::ExtAttr::_read($back, '', fileno($fh), 0), 0, '_read by handle');
  close $fh;
  is(OS2::ExtAttr::_count($back), 2, 'both attributes read back');
  my $i = OS2::ExtAttr::_find($back, '.LONGNAME');
  is(OS2::ExtAttr::_get_flags($back, $i), 0x80, 'the flag byte survives the round trip');
  is(OS2::ExtAttr::value($back, $i), "Long name\0with NUL", 'and the value');

  my $other = OS2::ExtAttr::_create();
  OS2::ExtAttr::add($other, 'EXTRA', 'x');
  is(OS2::ExtAttr::_write($other, $file, -1, 1), 0, '_write merging');
  is(getfattr($file, 'user.PLAIN'), 'plain', 'merge keeps the others');
  is(OS2::ExtAttr::_write($other, $file, -1, 0), 0, '_write replacing');
  is(getfattr($file, 'user.PLAIN'), undef, 'without merge the others go');
  is(OS2::ExtAttr::_read($back, $file, -1, 1), 0, '_read merging');
  is(OS2::ExtAttr::_count($back), 3, 'merge adds to the entries held');

  # Single attributes through a record (flags, size, value address) in a Perl string.
  my $value = 'single';
  my $record = pack('i i J', 0x40, length $value, address_of($value));
  is(OS2::ExtAttr::_put(address_of($record), $file, -1, 'ONE'), 0, '_put');
  is(getfattr($file, 'user.ONE'), 'single', 'seen as user.ONE');
  my $got = "\0" x 16;
  is(OS2::ExtAttr::_get(address_of($got), $file, -1, 'ONE'), 0, '_get');
  my ($flags, $size, $buffer) = unpack('i i J', $got);
  is("$flags $size " . peek($buffer, $size), '64 6 single', 'the record holds flags, size and value');
  is_deeply([ OS2::ExtAttr::_free($buffer) ], [], '_free returns the empty list');
  eval { OS2::ExtAttr::_free($buffer) };
  like($@, qr/^OS2::ExtAttr::_free: $buffer is not a buffer that OS2::ExtAttr handed out at /,
       'a freed buffer is refused');
  is(OS2::ExtAttr::_remove($file, -1, 'ONE'), 0, '_remove');
  is(getfattr($file, 'user.ONE'), undef, 'gone');
  is(OS2::ExtAttr::_get(address_of($got), $file, -1, 'ONE'), 0, '_get of a missing attribute');
  is(join(' ', (unpack('i i J', $got))[1, 2]), '0 0', 'gives size 0 and no value');
  for my $bad (0, 12345) {
    eval { OS2::ExtAttr::_get($bad, $file, -1, 'ONE') };
    like($@, qr/^OS2::ExtAttr::_get: $bad is not the address of a writable attribute record at /,
         "_get into $bad is refused");
  }
  $_ && OS2::ExtAttr::_destroy($_) for $ead, $back, $other;
}

# Files without attributes, file systems without them, values over the limit.
{
  my $bare = fixture('bare');
  my $ead = OS2::ExtAttr::_create();
  OS2::ExtAttr::add($ead, 'STALE', 'x');
  is(OS2::ExtAttr::_read($ead, $bare, -1, 0), 0, '_read of a file without attributes');
  is(OS2::ExtAttr::_count($ead), 0, 'leaves no entries');

  OS2::ExtAttr::add($ead, 'N', 'v');
  $! = 0;
  is(OS2::ExtAttr::_write($ead, '/proc/self/status', -1, 0), -1, '_write where xattrs are not supported');
  is($! + 0, ENOTSUP, 'fails with ENOTSUP');

  my $file = fixture('limit');
  OS2::ExtAttr::_write($ead, $file, -1, 0);
  $! = 0;
  is(OS2::ExtAttr::add($ead, 'BIG', 'x' x 65536), -1, 'a value over 64 KiB is refused');
  is($! + 0, EINVAL, 'with EINVAL');
  is(OS2::ExtAttr::_find($ead, 'BIG'), -1, 'and not added');
  is(OS2::ExtAttr::_write($ead, $file, -1, 0), 0, 'the descriptor still writes');
  is(getfattr($file, 'user.N'), 'v', 'the file keeps its attribute');
  OS2::ExtAttr::_destroy($ead);
}

# FEA2LIST and FEALIST buffers.
{
  my $ead = OS2::ExtAttr::_create();
  OS2::ExtAttr::add($ead, 'AB', 'xyz', 0x80);
  OS2::ExtAttr::add($ead, 'C', '');
  is(OS2::ExtAttr::_fea2list_size($ead), 30, '_fea2list_size');
  my $list = OS2::ExtAttr::_get_fea2list($ead);
  is(unpack('H*', peek($list, 30)), '1e00000010000000800203004142007879' . '7a000000000000000100004300',
     'the FEA2LIST layout');
  my $fea = OS2::ExtAttr::_fea2list_to_fealist($list);
  is(unpack('H*', peek($fea, 20)), '1400000080020300414200'.'78797a000100004300', 'the FEALIST layout');
  my $fea2 = OS2::ExtAttr::_fealist_to_fea2list($fea);
  is(peek($fea2, 30), peek($list, 30), 'converted back');
  my $loaded = OS2::ExtAttr::_create();
  is(OS2::ExtAttr::_use_fea2list($loaded, $fea2), 0, '_use_fea2list');
  is(OS2::ExtAttr::value($loaded, 1) . OS2::ExtAttr::_get_flags($loaded, 1), 'xyz128', 'loaded entries');
  OS2::ExtAttr::_free($_) for $fea, $fea2;
  eval { OS2::ExtAttr::_free($list) };
  like($@, qr/is not a buffer that OS2::ExtAttr handed out/, "the descriptor's own list cannot be freed");

  my $bad = pack('V', 40) . "\0" x 8;  # says 40 bytes, holds 12
  is(OS2::ExtAttr::_fealist_to_fea2list(address_of($bad)), 0, 'a list longer than its memory converts to 0');
  is(OS2::ExtAttr::_fea2list_to_fealist(12345), 0, 'an address outside memory converts to 0');
  is(OS2::ExtAttr::_use_fea2list($loaded, 0), -1, '_use_fea2list of nothing fails');
  is(OS2::ExtAttr::_count($loaded), 2, 'and keeps the entries');
  OS2::ExtAttr::_destroy($_) for $ead, $loaded;
}

done_testing();
