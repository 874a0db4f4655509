-- Builds an Ardour session with Tarnwell's VST3 and LV2 on one stereo track, sets two VST3
-- parameters, lets the engine run the plug-ins for a while and saves.
-- Usage: ardour7-lua build-session.lua SESSION_FOLDER
local folder = assert (arg[1], "usage: build-session.lua SESSION_FOLDER")

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (1024)
assert (AudioEngine:start (false) == 0, "the engine did not start")

local session = assert (create_session (folder, "tarnwell", 48000), "no session")
local track = session:new_audio_track (2, 2, nil, 1, "Tarnwell", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

-- Hosts file plug-ins under the class they declare.
local formats = { { "Tarnwell", ARDOUR.PluginType.VST3, "Fx|EQ" },
                  { "urn:tarnwell:tarnwell", ARDOUR.PluginType.LV2, "Equaliser Plugin" } }
for _, format in ipairs (formats) do
    local processor = ARDOUR.LuaAPI.new_plugin (session, format[1], format[2], "")
    assert (not processor:isnil (), "Ardour did not find " .. format[1])
    assert (track:add_processor_by_index (processor, -1, nil, true) == 0, "could not add " .. format[1])
    local category = processor:to_insert ():plugin (0):get_info ().category
    assert (category == format[3], format[1] .. " is filed as " .. category)
    print ("loaded", format[1], category)
end

-- VST3 values are normalised: Band 1 gain half-way is -6 dB, and Band 1 switched on.
local vst3 = track:nth_plugin (0)
assert (ARDOUR.LuaAPI.set_processor_param (vst3, 1, 0.5))
assert (ARDOUR.LuaAPI.set_processor_param (vst3, 3, 1.0))

ARDOUR.LuaAPI.usleep (3000000)
assert (session:save_state ("", false, false, false, false, false) == 0, "save failed")
close_session ()
print ("saved")
