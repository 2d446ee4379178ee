// The bridge's group list, and the group whose lights follow the music when
// the user has chosen none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "protocol/GroupList.h"

namespace {

struct ChoiceCase {
  const char* name;
  const char* answer;
  const char* chosen;  // the chosen group's id; empty for none
};

class FirstAreaOrRoomTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FirstAreaOrRoomTest, ChoosesTheGroup) {
  const ChoiceCase& row = GetParam();
  const std::optional<BridgeGroup> chosen = FirstAreaOrRoom(ReadGroupList(row.answer));
  EXPECT_EQ(chosen ? chosen->id : "", row.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FirstAreaOrRoomTest,
    ::testing::Values(
        ChoiceCase{"AreaBeforeRoom",
                   R"({"1":{"name":"Den","type":"Room","lights":["1","2"]},
                       "2":{"name":"TV","type":"Entertainment","lights":["3"]}})",
                   "2"},
        ChoiceCase{"RoomWithoutArea",
                   R"({"4":{"name":"Hall","type":"Zone","lights":["1"]},
                       "7":{"name":"Den","type":"Room","lights":["5"]}})",
                   "7"},
        ChoiceCase{"FirstByNumberNotByText",
                   R"({"10":{"type":"Entertainment","lights":["1"]},
                       "9":{"type":"Entertainment","lights":["2"]}})",
                   "9"},
        ChoiceCase{"AnAreaWithoutLightsIsPassedOver",
                   R"({"1":{"type":"Entertainment","lights":[]},
                       "2":{"type":"Room","lights":["1"]}})",
                   "2"},
        ChoiceCase{"MalformedGroupsAreLeftOut",
                   R"({"1":{"type":"Entertainment","lights":"1,2"},"2":[],
                       "3":{"type":"Room","lights":[4,"6"]}})",
                   "3"},
        ChoiceCase{"NoGroups", "{}", ""},
        ChoiceCase{"AnErrorArray",
                   R"([{"error":{"type":1,"address":"/","description":"unauthorized user"}}])", ""},
        ChoiceCase{"NotJson", "{\"1\":", ""}),
    CaseName());

TEST(GroupList, KeepsEachGroupsNameTypeAndLightsInOrder) {
  const std::vector<BridgeGroup> groups = ReadGroupList(
      R"({"2":{"name":"TV area","type":"Entertainment","lights":["3","1",""]},
          "1":{"name":"Living room","type":"Room","lights":["1"]}})");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].id, "1");
  EXPECT_EQ(groups[1].name, "TV area");
  EXPECT_EQ(groups[1].type, "Entertainment");
  EXPECT_EQ(groups[1].lights, (std::vector<std::string>{"3", "1"})) << "an empty id is no light";
}

}  // namespace
