// What a type many levels deep holds: a chain of n typedefs, each made of
// the one before (pointers, arrays, pointers to functions, parameter lists,
// structs), holds a few nodes per typedef, however long the chain, and
// declarations of its deepest type share its chain. Counted through the
// tracked allocator, which holds every node and descriptor: a chain copied
// at every typedef held n^2/2 nodes (6.6 GB for 20,000 typedefs). A failed
// text that made such a chain gives back every byte it took, and the
// symbols of an earlier text that it redeclared keep their types.
#include "DriverFixture.h"

#include <algorithm>
#include <string>

namespace type_walks {

std::string chain_of(const std::string& form, int n) {
  std::string text = "typedef long W0;\n";
  for (int i = 1; i <= n; i++) {
    std::string before = "W" + std::to_string(i - 1), name = "W" + std::to_string(i);
    if (form == "pointers")
      text += "typedef " + before + " *" + name + ";\n";
    else if (form == "arrays")
      text += "typedef " + before + " " + name + "[1];\n";
    else if (form == "pointers to functions")
      text += "typedef " + before + " (*" + name + ")(void);\n";
    else if (form == "parameter lists")
      text += "typedef long (*" + name + ")(" + before + ", " + before + ");\n";
    else
      text += "typedef struct { " + before + " m; } " + name + ";\n";
  }
  return text;
}

// n declarations of the deepest type, in a function and at file scope.
std::string uses_of(int n) {
  std::string type = "W" + std::to_string(n);
  std::string text = "long run(void) {\n";
  for (int i = 0; i < n; i++)
    text += type + " l" + std::to_string(i) + ";\n";
  text += "return 0; }\n";
  for (int i = 0; i < n; i++)
    text += type + " g" + std::to_string(i) + ";\n";
  return text;
}

const char* const kForms[] = {"pointers", "arrays", "pointers to functions", "parameter lists", "structs"};

class TypeWalks : public DriverFixture {
 protected:
  // The tracked bytes a text adds, per item of its n.
  double bytes_per_item(const std::string& text, int n) {
    uint32_t before = xmem_tracked_bytes;
    EXPECT_TRUE(game(text)) << messages().substr(0, 300);
    return double(xmem_tracked_bytes - before) / n;
  }
};

TEST_F(TypeWalks, AChainOfTypedefsHoldsAFewNodesPerTypedef) {
  for (const char* form : kForms) {
    SCOPED_TRACE(form);
    // Far under the chain's length, which a copy per typedef takes in nodes
    // of 56 bytes: symbols, names, nodes and descriptors.
    constexpr double kBound = 1024;
    for (int n : {500, 4000}) {
      TearDown();
      SetUp();
      script_execute_flag = 0;
      double chain = bytes_per_item(chain_of(form, n), n);
      EXPECT_LT(chain, kBound) << "at " << n;
      // Each declaration shares the chain: a symbol, a cell and its storage.
      double uses = bytes_per_item(uses_of(n), n);
      EXPECT_LT(uses, kBound) << "at " << n;
      RecordProperty(std::string(form) + " " + std::to_string(n), std::to_string(chain) + " " + std::to_string(uses));
    }
  }
}

TEST_F(TypeWalks, AFailedTextGivesBackTheChainItMadeAndTheTypesItTook) {
  script_execute_flag = 0;
  ASSERT_TRUE(game(chain_of("pointers", 50) + "W50 kept;\n"));
  // The failed text makes a chain of its own, declares variables of it and
  // of the earlier chain, redeclares the earlier text's variable and fails
  // at its end.
  auto failed_text = [](const char* form) {
    std::string text = chain_of(form, 2000);
    std::replace(text.begin(), text.end(), 'W', 'V');
    return text + "V2000 made; W50 kept; W49 *also;\nlong broken = ;\n";
  };
  // The first failed texts grow the tables that later ones reuse.
  EXPECT_FALSE(game(failed_text(kForms[0])));
  for (const char* form : kForms) {
    SCOPED_TRACE(form);
    uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
    EXPECT_FALSE(game(failed_text(form)));
    EXPECT_EQ(xmem_tracked_bytes, bytes);
    EXPECT_EQ(xmem_item_count, items);
  }
  // The earlier text's chain and variable are whole.
  messages().clear();
  script_execute_flag = 1;
  ASSERT_TRUE(game("long run(void) { W3 x = 0; long ***y = x; W50 p = kept; return y == 0 && p == 0; }\n"
                   "run();"))
      << messages();
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(vm_result().i[0], 1);
}

}  // namespace type_walks
