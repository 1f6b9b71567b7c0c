-- Drives a headless Ardour (Dummy backend) for the daw tests:
--   session.lua create <dir> <name> <rate> <range-samples> <track>...   (track: Kind[+Kind...])
--   session.lua resave <dir> <name>           load, print every plug-in parameter, save, close
--   session.lua roll   <dir> <name> <seconds> [<sample>]
--                                             load, roll from the start (or from <sample>) for
--                                             <seconds>, stop, save, close; prints "rolled-from"
--                                             with the sample and bar|beat|tick it rolled from
-- Prints "ok <action>" last; anything else going wrong ends the process with an error.
io.stdout:setvbuf("no")

local action, dir, name = arg[1], arg[2], arg[3]

local function fail(message)
  print("daw-test error: " .. message)
  os.exit(3)
end

local function start_engine(rate)
  if not AudioEngine:set_backend("None (Dummy)", "", "") then fail("no Dummy backend") end
  AudioEngine:set_sample_rate(rate)
  AudioEngine:set_buffer_size(1024)
  if AudioEngine:start(false) ~= 0 then fail("engine did not start") end
end

local function settle()
  ARDOUR.LuaAPI.usleep(100000)
  ARDOUR.LuaAPI.wait_for_process_callback(4, 2000)
end

local function plugins_of(route)
  local list = {}
  local i = 0
  while true do
    local proc = route:nth_plugin(i)
    if proc:isnil() then break end
    list[#list + 1] = proc
    i = i + 1
  end
  return list
end

-- One line per parameter as the host sees it: plug-in name, parameter index, plain value.
local function print_parameters()
  for route in Session:get_routes():iter() do
    for _, proc in ipairs(plugins_of(route)) do
      local plugin = proc:to_insert():plugin(0)
      for i = 0, plugin:parameter_count() - 1 do
        local value = ARDOUR.LuaAPI.get_processor_param(proc, i)
        print(string.format("param\t%s\t%s\t%d\t%.17g", route:name(), proc:name(), i, value))
      end
    end
  end
end

local function save()
  if not Session:save_state("", false, false, false, false, false) then fail("save_state failed") end
end

if action == "create" then
  local rate = tonumber(arg[4])
  local range = tonumber(arg[5])
  start_engine(rate)
  if create_session(dir, name, rate) == nil then fail("create_session failed") end
  for t = 6, #arg do
    local tracks = Session:new_audio_track(2, 2, nil, 1, "T" .. (t - 5), ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, false, false)
    local track = tracks:front()
    -- Strict I/O: the track keeps its two outputs whatever a plug-in offers, so inserting one
    -- registers no new ports while Ardour's auto-connect thread walks them (that race crashed).
    track:set_strict_io(true)
    local index = 0
    for kind in string.gmatch(arg[t], "[^+]+") do
      local title = "VARNOLITH " .. kind
      local plugin = ARDOUR.LuaAPI.new_plugin(Session, title, ARDOUR.PluginType.VST3, "")
      if plugin:isnil() then fail("plug-in not found: " .. title) end
      if track:add_processor_by_index(plugin, index, nil, true) ~= 0 then fail("cannot insert " .. title) end
      index = index + 1
    end
    -- Ardour's auto-connect thread races new ports (it crashed here); let it settle per track.
    settle()
  end
  -- Straight through to the export: no panner on any track or on the master.
  for route in Session:get_routes():iter() do
    route:panner_shell():set_bypassed(true)
  end
  local whole = Session:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(range))
  -- Lua cannot make a session range; the test turns this range marker into it.
  whole:set_name("daw-test-range")
  save()
  print_parameters()
  close_session()
elseif action == "resave" or action == "roll" then
  start_engine(48000)
  if load_session(dir, name) == nil then fail("load_session failed") end
  print_parameters()
  if action == "roll" then
    local seconds = tonumber(arg[4])
    local from = tonumber(arg[5])
    if from == nil then
      Session:goto_start(false)
    else
      Session:request_locate(from, false, ARDOUR.LocateTransportDisposition.MustStop,
                             ARDOUR.TransportRequestSource.TRS_UI)
      -- The butler locates the tracks' disk readers first; a loaded machine takes its time.
      for _ = 1, 30 do
        if Session:transport_sample() == from then break end
        ARDOUR.LuaAPI.usleep(100000)
      end
    end
    ARDOUR.LuaAPI.usleep(200000)
    -- Where the transport stands as the roll is asked for, in samples and in Ardour's own bars
    -- (to the tick): the test checks the take against it.
    local at = Session:transport_sample()
    local bbt = Temporal.TempoMap.read():bbt_at(Temporal.timepos_t(at))
    print(string.format("rolled-from\t%d\t%s", at, bbt:str()))
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(500000)
  end
  save()
  close_session()
else
  fail("unknown action " .. tostring(action))
end
print("ok " .. action)
