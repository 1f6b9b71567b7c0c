// Every CLAP declaration this layer has: the core, the factory and the extensions it uses.
#pragma once

#include "formats/clap/entry.h"
#include "formats/clap/ext/audio-ports-config.h"
#include "formats/clap/ext/audio-ports.h"
#include "formats/clap/ext/context-menu.h"
#include "formats/clap/ext/gui.h"
#include "formats/clap/ext/latency.h"
#include "formats/clap/ext/note-ports.h"
#include "formats/clap/ext/params.h"
#include "formats/clap/ext/posix-fd-support.h"
#include "formats/clap/ext/render.h"
#include "formats/clap/ext/state.h"
#include "formats/clap/ext/thread-check.h"
#include "formats/clap/ext/timer-support.h"
#include "formats/clap/factory/plugin-factory.h"
#include "formats/clap/plugin-features.h"
#include "formats/clap/string-sizes.h"
