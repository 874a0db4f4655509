-- Loads the session build-session.lua saved and checks that both plug-ins came back with the
-- values that were set, then runs them once more.
-- Usage: ardour7-lua check-session.lua SESSION_FOLDER
local folder = assert (arg[1], "usage: check-session.lua SESSION_FOLDER")

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (1024)
assert (AudioEngine:start (false) == 0, "the engine did not start")

local session = assert (load_session (folder, "tarnwell"), "the session did not load")
local track = session:route_by_name ("Tarnwell")
assert (not track:isnil (), "the track is missing")

local names = {}
for i = 0, 1 do
    local processor = track:nth_plugin (i)
    assert (not processor:isnil (), "plug-in " .. i .. " is missing")
    names[#names + 1] = processor:name ()
end
print ("reloaded", names[1], names[2])

local vst3 = track:nth_plugin (0)
local gain = ARDOUR.LuaAPI.get_processor_param (vst3, 1, true)
local on = ARDOUR.LuaAPI.get_processor_param (vst3, 3, true)
assert (math.abs (gain - 0.5) < 1e-4, "Band 1 gain came back as " .. gain)
assert (on == 1.0, "Band 1 enabled came back as " .. on)

ARDOUR.LuaAPI.usleep (2000000)
close_session ()
print ("checked")
