#!/bin/sh
# Runs a test program so that permission bits hold for it. As root (CI runs as
# root) the program runs without the capabilities that let root write into a
# write-protected folder or read an unreadable file; as anyone else, as is.
# Registered as the test programs' launcher, so a plain ctest runs them so too.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
  exec setpriv --inh-caps=-dac_override,-dac_read_search \
    --bounding-set=-dac_override,-dac_read_search -- "$@"
fi
exec "$@"
