#pragma once

// The one header a product of the family includes: its description records, the Lite engine, the
// processor and the editor.
#include "engine/Lite.h"
#include "engine/OrvelConfig.h"
#include "editor/ShellEditor.h"
#include "shell/ShellProcessor.h"
