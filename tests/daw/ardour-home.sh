# Sourced by the Ardour checks, with VST3, LV2 (the bundles' full paths) and WORK (a scratch
# folder) set. Ardour reads plug-ins and its settings from the home folder, so the checks run with
# a scratch home that holds only the built bundles, a configuration that shows the Dummy backend
# and the mark of a finished first-run wizard. Ardour loads a VST3 only once its scanner has
# indexed the bundle, by its full path.
export HOME="$WORK/home"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.config/ardour7"
ln -s "$VST3" "$HOME/.vst3/Tarnwell.vst3"
ln -s "$LV2" "$HOME/.lv2/Tarnwell.lv2"
touch "$HOME/.config/ardour7/.a7"
cat > "$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
SCANNER="$(ls /usr/lib/ardour*/ardour-vst3-scanner | tail -n 1)"
LD_LIBRARY_PATH="$(dirname "$SCANNER")" "$SCANNER" -q -f "$HOME/.vst3/Tarnwell.vst3"
