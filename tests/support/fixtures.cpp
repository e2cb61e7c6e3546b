#include "support/fixtures.h"

std::string test_fixture_path(const std::string& relative) { return std::string(KV_FIXTURE_DIR) + "/" + relative; }
