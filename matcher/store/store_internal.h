// Between the engines and the shared part of the store (not installed).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "matcher/store/store.h"

namespace sarnovi::store {

std::unique_ptr<Store> open_sqlite(const std::string& path, const OpenOptions& options);
std::unique_ptr<Store> open_postgres(const std::string& uri, const OpenOptions& options);

// Creates the missing tables (write) and checks every format version.
void prepare_schema(Store& s, const OpenOptions& options);
std::vector<TableSet> registered_table_sets();
bool valid_identifier(const std::string& s);

}  // namespace sarnovi::store
