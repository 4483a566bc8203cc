// SPDX-License-Identifier: MIT
// Every read a front end or the engine can make of a loaded module, with
// wild arguments too; shared by the module targets.
#pragma once

class Module;

void ReadEverything(Module& module);
