# Sourced by the sanitizer and valgrind scripts: lays a clean copy of the
# package source in "$work/src" and an empty library in "$work/lib".
rm -rf "$work"
mkdir -p "$work/src" "$work/lib"
cp -R DESCRIPTION NAMESPACE R src inst "$work/src/"
rm -f "$work"/src/src/*.o "$work"/src/src/*.so
[ -d man ] && cp -R man "$work/src/"
