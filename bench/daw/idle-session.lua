-- Sixteen stereo tracks with one plug-in each, transport stopped, as a mixing session sits idle;
-- prints the share of a core this process took while it sat there, and how often its busiest
-- thread woke.
-- Usage: ardour7-lua idle-session.lua SESSION_FOLDER KIND SECONDS
-- KIND: none, tarnwell-vst3, tarnwell-lv2, lsp-eq (LSP's parametric equaliser), a-eq (Ardour's own)
local folder = assert (arg[1], "usage: idle-session.lua SESSION_FOLDER KIND SECONDS")
local kind = assert (arg[2], "no kind")
local seconds = tonumber (arg[3] or "20")
local tracks = 16

local plugins = {
    ["tarnwell-vst3"] = { "Tarnwell", ARDOUR.PluginType.VST3 },
    ["tarnwell-lv2"] = { "urn:tarnwell:tarnwell", ARDOUR.PluginType.LV2 },
    ["lsp-eq"] = { "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", ARDOUR.PluginType.LV2 },
    ["a-eq"] = { "urn:ardour:a-eq", ARDOUR.PluginType.LV2 },
}
assert (kind == "none" or plugins[kind] ~= nil, "unknown kind " .. kind)

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (1024)
assert (AudioEngine:start (false) == 0, "the engine did not start")

local session = assert (create_session (folder, "idle", 48000), "no session")
local list = session:new_audio_track (2, 2, nil, tracks, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
for track in list:iter () do
    if kind ~= "none" then
        local processor = ARDOUR.LuaAPI.new_plugin (session, plugins[kind][1], plugins[kind][2], "")
        assert (not processor:isnil (), "Ardour did not find " .. plugins[kind][1])
        assert (track:add_processor_by_index (processor, -1, nil, true) == 0, "could not add " .. plugins[kind][1])
    end
end

-- The kernel's count of this process's CPU time, in clock ticks (fields 14 and 15 of stat).
local function cpuTicks ()
    local file = assert (io.open ("/proc/self/stat", "r"))
    local stat = file:read ("*l")
    file:close ()
    local fields = {}
    for field in stat:gsub ("^.*%) ", ""):gmatch ("%S+") do
        fields[#fields + 1] = field
    end
    -- Counting from the state, the third field after the name: utime is 12th, stime 13th.
    return tonumber (fields[12]) + tonumber (fields[13])
end

-- Each thread's voluntary context switches, by thread id: how often it went to sleep and woke again.
local function threadWakes ()
    local file = assert (io.open ("/proc/self/stat", "r"))
    local pid = file:read ("*l"):match ("^(%d+)")
    file:close ()
    local wakes = {}
    local list = assert (io.popen ("ls /proc/" .. pid .. "/task"))
    for tid in list:lines () do
        local status = io.open ("/proc/" .. pid .. "/task/" .. tid .. "/status", "r")
        if status then
            for line in status:lines () do
                local count = line:match ("^voluntary_ctxt_switches:%s*(%d+)")
                if count then wakes[tid] = tonumber (count) end
            end
            status:close ()
        end
    end
    list:close ()
    return wakes
end

-- Let everything settle (plug-ins instantiate lazily, LV2 controls arrive with the first runs).
ARDOUR.LuaAPI.usleep (3000000)
local startTicks = cpuTicks ()
local startWakes = threadWakes ()
ARDOUR.LuaAPI.usleep (seconds * 1000000)
local ticks = cpuTicks () - startTicks
local busiest = 0
for tid, count in pairs (threadWakes ()) do
    if startWakes[tid] then busiest = math.max (busiest, count - startWakes[tid]) end
end
-- Clock ticks are 1/100 s on Linux.
print (string.format ("idle %s %d tracks: %.2f %% of a core over %d s", kind, tracks, ticks / (seconds * 100) * 100, seconds))
print (string.format ("busiest thread %s: %.0f wakes a second", kind, busiest / seconds))
close_session ()
