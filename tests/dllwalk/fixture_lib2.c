// The library that the dllwalk test library needs in turn.
int dllwalk_fixture_inner(int x) { return x + 1; }
