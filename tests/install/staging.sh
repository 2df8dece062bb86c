# Sourced by the installation tests once build_dir is set: a working folder, removed on exit,
# and the build's install manifest kept as a real installation may have left it. The manifest
# records the last installation and `make uninstall` reads it, so a test's installation must
# not take its place.
work=$(mktemp -d)
manifest="$build_dir/install_manifest.txt"
saved_manifest=
if [ -f "$manifest" ]; then
    saved_manifest="$work/saved_manifest"
    cp "$manifest" "$saved_manifest"
fi
cleanup() {
    if [ -n "$saved_manifest" ]; then cp "$saved_manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

. "$(dirname "$0")/../support/verdicts.sh"
