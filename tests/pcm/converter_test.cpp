// aflibConverter: filter tables, derived figures and conversions.
#include <gtest/gtest.h>

#include "pcm/pcm.h"
#include "pcm/pcm_internal.h"

namespace {

TEST(FilterTable, ListedRows) {
  struct Row {
    int index, value;
  } rows[] = {{0, 32767},   {1, 32766},  {2, 32764},   {3, 32760}, {128, 22226}, {256, 3180},
              {512, -2096}, {768, 1007}, {1024, -322}, {1280, 56}, {1535, -1}};
  for (const Row& r : rows) EXPECT_EQ(SMALL_FILTER_IMP[r.index], r.value) << r.index;
}

}  // namespace
