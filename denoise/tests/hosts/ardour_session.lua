-- Drives a headless session of the DAW for the plug-in tests.
-- usage: ardour7-lua ardour_session.lua DIR NAME new|open FORMAT [COMMAND...]
-- Commands, run in order:
--   track=T               (new sessions) a stereo track T with the plug-in as its first processor
--   bare=T                (new sessions) a stereo track T without it
--   T.Label=V             sets the plug-in's control Label on track T to the plain value V
--   T.host-bypass=0|1     the host's own bypass of the plug-in on track T
--   show                  prints "T latency N" and "T Label V" (plain values) for every plug-in control
--   bounce                renders each track through its plug-in; prints "T file CH PATH"
--   save                  saves the session
local dir, name, mode, fmt = arg[1], arg[2], arg[3], arg[4]
-- The plug-in: the Lite unless PLUGIN_NAME (its VST3 name) and PLUGIN_URI (its LV2 URI) name another.
local NAME = os.getenv("PLUGIN_NAME") or "Virela Denoise Lite"
local URI = os.getenv("PLUGIN_URI") or "https://orvelaudios.example/plugins/virela-denoise-lite"
-- The plug-in's ranges, for hosts that show its controls normalised to 0 ... 1.
local RANGES = { Reduction = { 0, 40 }, Sensitivity = { -12, 18 }, Bypass = { 0, 1 } }

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Silence"); backend:set_sample_rate(48000); backend:set_buffer_size(1024)
assert(AudioEngine:start(false) == 0, "engine did not start")
if mode == "new" then
  assert(create_session(dir, name, 48000), "create_session failed")
else
  assert(load_session(dir, name), "load_session failed")
end

local function normalised()
  return fmt == "VST3"
end

local function to_host(label, v)
  local r = RANGES[label]
  if normalised() and r then return (v - r[1]) / (r[2] - r[1]) end
  return v
end

local function from_host(label, v)
  local r = RANGES[label]
  if normalised() and r then return r[1] + v * (r[2] - r[1]) end
  return v
end

local function plugin_of(track)
  local route = Session:route_by_name(track)
  assert(not route:isnil(), "no track " .. track)
  local proc = route:nth_plugin(0)
  assert(not proc:isnil(), "no plug-in on track " .. track)
  return route, proc
end

local function control(proc, label)
  local a = proc:to_automatable()
  for prm in a:all_automatable_params():iter() do
    local c = a:automation_control(prm, false)
    if not c:isnil() and c:desc().label == label then return c end
  end
  error("no control " .. label)
end

local function add_track(track, with_plugin)
  local route = Session:new_audio_track(2, 2, nil, 1, track, ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true, false):front()
  if not with_plugin then return end
  local proc
  if fmt == "VST3" then
    proc = ARDOUR.LuaAPI.new_plugin(Session, NAME, ARDOUR.PluginType.VST3, "")
  else
    proc = ARDOUR.LuaAPI.new_plugin(Session, URI, ARDOUR.PluginType.LV2, "")
  end
  assert(not proc:isnil(), "plug-in not found: " .. fmt)
  assert(route:add_processor_by_index(proc, 0, nil, true) == 0, "add_processor failed")
end

local function show()
  for route in Session:get_routes():iter() do
    local proc = route:nth_plugin(0)
    if not proc:isnil() then
      print(string.format("%s latency %d", route:name(), proc:signal_latency()))
      print(string.format("%s host-bypass %d", route:name(), proc:to_plugininsert():enabled() and 0 or 1))
      local a = proc:to_automatable()
      for prm in a:all_automatable_params():iter() do
        local c = a:automation_control(prm, false)
        if not c:isnil() then
          local label = c:desc().label
          print(string.format("%s %s %.6g", route:name(), label:gsub(" ", "-"), from_host(label, c:get_value())))
        end
      end
    end
  end
end

local function bounce()
  local range = Session:locations():session_range_location()
  for route in Session:get_routes():iter() do
    local track = route:to_track()
    if not track:isnil() then
      local region = track:bounce_range(range:start():samples(), range:_end():samples(),
                                        ARDOUR.InterThreadInfo(), route:main_outs(), false, route:name() .. "-bounce")
      assert(not region:isnil(), "bounce failed on " .. route:name())
      for i = 0, region:to_audioregion():n_channels() - 1 do
        print(string.format("%s file %d %s", route:name(), i, region:source(i):to_filesource():path()))
      end
    end
  end
end

do -- every Lua reference to session objects stays inside this block
  for i = 5, #arg do
    local cmd = arg[i]
    local track, key, value = cmd:match("^([^.=]+)%.([^=]+)=(.*)$")
    if cmd:match("^track=") then
      add_track(cmd:sub(7), true)
    elseif cmd:match("^bare=") then
      add_track(cmd:sub(6), false)
    elseif cmd == "show" then
      show()
    elseif cmd == "bounce" then
      bounce()
    elseif cmd == "save" then
      Session:save_state("", false, false, false, false, false)
    elseif key == "host-bypass" then
      local _, proc = plugin_of(track)
      proc:to_plugininsert():enable(tonumber(value) == 0)
    elseif key then
      local _, proc = plugin_of(track)
      control(proc, key):set_value(to_host(key, tonumber(value)), PBD.GroupControlDisposition.NoGroup)
    else
      error("unknown command " .. cmd)
    end
    -- a few process cycles, so the plug-in has taken what was set
    ARDOUR.LuaAPI.usleep(100000)
  end
end
collectgarbage()
close_session()
