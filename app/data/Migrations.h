#pragma once

// Creating the schema and upgrading older files. Private to app/data; both run inside
// the one transaction that LocalDatabase::open holds around them.

#include "LocalDatabase.h"

namespace vq::migrations {

// Creates every table of the current version on an empty file and stamps the version.
// No data step runs: a new file holds nothing to change.
void createCurrent(LocalDatabase::Impl& impl);

// Runs every schema change and data step above the stored version, in order, and
// stamps the current version.
void upgrade(LocalDatabase::Impl& impl, int fromVersion);

} // namespace vq::migrations
