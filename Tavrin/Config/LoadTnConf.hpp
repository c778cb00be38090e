// Tavrin::Config::LoadTnConf: the two ways the system reads the server configuration.
#pragma once

#include "Tavrin/Value.hpp"

namespace Tavrin::Config::LoadTnConf {

// A private shallow copy of the configuration.
MapPtr loadtnconf();
// The configuration map shared by the whole process: a change made to it is seen by every
// later reader (loadtnconf included). It is read once per process (clearcache forgets it).
MapPtr loadtnconf_not_copy();

}  // namespace Tavrin::Config::LoadTnConf
