-- Builds an Ardour session with Tarnwell's VST3 and LV2 on one stereo track, checks how Ardour
-- reads the LV2's switches, sets two VST3 parameters, lets the engine run the plug-ins for a while
-- and saves.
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

-- Ardour builds its controls for the LV2's parameters from the bundle: the nine switches as
-- toggles from off to on, starting off, and nothing else as a toggle.
local lv2 = track:nth_plugin (1):to_automatable ()
local switches = 0
for parameter in lv2:all_automatable_params ():iter () do
    local control = lv2:automation_control (parameter, false)
    local id = control:isnil () and "" or (control:name ():match ("^property%-urn:tarnwell:tarnwell:(.+)$") or "")
    if id ~= "" then
        local desc = control:desc ()
        local isSwitch = id:match ("On$") ~= nil or id:match ("Dyn$") ~= nil or id == "bypass"
        assert (desc.toggled == isSwitch, id .. (isSwitch and " is no toggle" or " is a toggle"))
        if isSwitch then
            assert (desc.lower == 0 and desc.upper == 1 and desc.normal == 0, id .. " runs from " .. desc.lower .. " to " .. desc.upper .. ", starting at " .. desc.normal)
            switches = switches + 1
        end
    end
end
assert (switches == 9, "Ardour lists " .. switches .. " LV2 switches")
print ("checked", "the LV2's switches are toggles")

-- VST3 values are normalised: Band 1 gain half-way is -6 dB, and Band 1 switched on.
local vst3 = track:nth_plugin (0)
assert (ARDOUR.LuaAPI.set_processor_param (vst3, 1, 0.5))
assert (ARDOUR.LuaAPI.set_processor_param (vst3, 3, 1.0))

ARDOUR.LuaAPI.usleep (3000000)
assert (session:save_state ("", false, false, false, false, false) == 0, "save failed")
close_session ()
print ("saved")
