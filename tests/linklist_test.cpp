// Tests of Linklist: node links, the cursor and passes with removal.

#include "linklist.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The node and list are plain records: nothing in them but their fields,
// which callers read directly.
static_assert(std::is_trivially_copyable_v<TDLINK>);
static_assert(sizeof(TDLINK) == 3 * sizeof(void*));
static_assert(std::is_standard_layout_v<Linklist>);
static_assert(!std::is_polymorphic_v<Linklist>);
static_assert(std::is_same_v<decltype(Linklist::armed), int32>);

namespace {

// Each letter stands for a distinct data pointer.
char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

void* Data(char name) { return &letters[name - 'A']; }

char Name(const void* data) { return data == nullptr ? '-' : *static_cast<const char*>(data); }

constexpr int kMaxNodes = 1000;

// Checks the list's structure: matching ends, prev/next symmetry, no cycle,
// the cursor null or on a node of the list, armed 0 or 1.
::testing::AssertionResult Consistent(const Linklist& list) {
  if ((list.first == nullptr) != (list.last == nullptr))
    return ::testing::AssertionFailure() << "only one of first/last is null";
  if (list.armed != 0 && list.armed != 1)
    return ::testing::AssertionFailure() << "armed is " << list.armed;
  if (list.first == nullptr) {
    if (list.current != nullptr)
      return ::testing::AssertionFailure() << "empty list with a current node";
    return ::testing::AssertionSuccess();
  }
  if (list.first->prev != nullptr)
    return ::testing::AssertionFailure() << "first->prev is not null";
  if (list.last->next != nullptr) return ::testing::AssertionFailure() << "last->next is not null";

  bool cursorFound = list.current == nullptr;
  const TDLINK* link = list.first;
  for (int i = 0;; i++) {
    if (i == kMaxNodes) return ::testing::AssertionFailure() << "cycle along next";
    if (link == list.current) cursorFound = true;
    if (link->next == nullptr) break;
    if (link->next->prev != link)
      return ::testing::AssertionFailure()
             << "next->prev mismatch after node " << i << " (" << Name(link->data) << ")";
    link = link->next;
  }
  if (link != list.last)
    return ::testing::AssertionFailure() << "walk along next does not end at last";
  if (!cursorFound) return ::testing::AssertionFailure() << "current is not a node of the list";
  return ::testing::AssertionSuccess();
}

#define EXPECT_CONSISTENT(list) EXPECT_TRUE(Consistent(list))

// Data of the list from first to last, as letters.
std::string Contents(const Linklist& list) {
  std::string out;
  for (const TDLINK* link = list.first; link != nullptr && out.size() < kMaxNodes;
       link = link->next)
    out += Name(link->data);
  return out;
}

void Fill(Linklist& list, std::string_view names) {
  for (char name : names) list.AddAtEnd(Data(name));
}

TDLINK* NodeOf(const Linklist& list, char name) {
  for (TDLINK* link = list.first; link != nullptr; link = link->next) {
    if (link->data == Data(name)) return link;
  }
  return nullptr;
}

// Runs a pass the way the render loop does, removing the visited nodes
// whose letter is in `remove`; returns the letters visited in order.
std::string RunPass(Linklist& list, std::string_view remove) {
  std::string visited;
  list.Access();
  EXPECT_CONSISTENT(list);
  while (list.Loop() == 1) {
    EXPECT_CONSISTENT(list);
    EXPECT_NE(list.current, nullptr);
    EXPECT_EQ(list.armed, 0);
    char name = Name(list.GetData());
    visited += name;
    if (remove.find(name) != std::string_view::npos) {
      list.RemoveCurrent();
      EXPECT_CONSISTENT(list);
    }
    if (visited.size() > kMaxNodes) {
      ADD_FAILURE() << "pass does not end";
      break;
    }
  }
  EXPECT_EQ(list.current, nullptr);
  EXPECT_EQ(list.armed, 0);
  return visited;
}

void FreeNodes(Linklist& list) {
  TDLINK* link = list.first;
  for (int i = 0; link != nullptr && i < kMaxNodes; i++) {
    TDLINK* next = link->next;
    delete link;
    link = next;
  }
  list.first = list.last = list.current = nullptr;
}

// A list whose remaining nodes are freed after the test, so that the leak
// check only reports nodes the list itself lost.
class LinklistTest : public ::testing::Test {
 protected:
  ~LinklistTest() override { FreeNodes(list); }

  Linklist list;
};

TEST_F(LinklistTest, EmptyList) {
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  EXPECT_EQ(list.current, nullptr);
  EXPECT_EQ(list.armed, 1);
  EXPECT_CONSISTENT(list);

  EXPECT_EQ(list.GetData(), nullptr);
  EXPECT_EQ(list.Loop(), 0);
  EXPECT_EQ(list.armed, 0);
  EXPECT_EQ(list.Loop(), 0);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Previous(), nullptr);
  EXPECT_EQ(list.current, nullptr);
  EXPECT_EQ(list.GetLink(Data('A')), nullptr);
  list.Remove(Data('A'));
  list.RemoveCurrent();
  EXPECT_CONSISTENT(list);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.current, nullptr);
}

TEST_F(LinklistTest, SingleNodeIsFirstAndLast) {
  for (bool atEnd : {false, true}) {
    SCOPED_TRACE(atEnd ? "AddAtEnd" : "Add");
    Linklist one;
    TDLINK* node = atEnd ? one.AddAtEnd(Data('A')) : one.Add(Data('A'));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(one.first, node);
    EXPECT_EQ(one.last, node);
    EXPECT_EQ(node->prev, nullptr);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->data, Data('A'));
    EXPECT_CONSISTENT(one);
    FreeNodes(one);
  }
}

TEST_F(LinklistTest, InsertionOrder) {
  struct Step {
    bool atEnd;
    char name;
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
    const char* expected;
  };
  const Case cases[] = {
      {"Add", {{false, 'A'}, {false, 'B'}, {false, 'C'}}, "CBA"},
      {"AddAtEnd", {{true, 'A'}, {true, 'B'}, {true, 'C'}}, "ABC"},
      {"mixed", {{true, 'B'}, {false, 'A'}, {true, 'C'}, {false, 'Z'}}, "ZABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Linklist l;
    for (const Step& step : c.steps) {
      TDLINK* node = step.atEnd ? l.AddAtEnd(Data(step.name)) : l.Add(Data(step.name));
      EXPECT_EQ(node, step.atEnd ? l.last : l.first);
      EXPECT_EQ(node->data, Data(step.name));
      EXPECT_CONSISTENT(l);
    }
    EXPECT_EQ(Contents(l), c.expected);
    // Insertion never moves the cursor or disarms it.
    EXPECT_EQ(l.current, nullptr);
    EXPECT_EQ(l.armed, 1);
    FreeNodes(l);
  }
}

TEST_F(LinklistTest, InsertionKeepsCursorAndArmed) {
  Fill(list, "ABC");
  list.Access();
  list.Next();
  list.Add(Data('X'));
  list.AddAtEnd(Data('Y'));
  EXPECT_CONSISTENT(list);
  EXPECT_EQ(list.current, NodeOf(list, 'B'));
  EXPECT_EQ(list.armed, 1);
  EXPECT_EQ(Contents(list), "XABCY");
}

struct PassCase {
  const char* label;
  const char* initial;
  const char* remove;
  const char* visits;
  const char* final;
};

void PrintTo(const PassCase& c, std::ostream* out) { *out << c.label; }

class PassTest : public LinklistTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassTest, VisitsEveryNodeOnce) {
  const PassCase& c = GetParam();
  Fill(list, c.initial);
  EXPECT_EQ(RunPass(list, c.remove), c.visits);
  EXPECT_EQ(Contents(list), c.final);
  EXPECT_CONSISTENT(list);
  // The pass stays over until the next Access().
  EXPECT_EQ(list.Loop(), 0);
  EXPECT_EQ(list.Loop(), 0);
  EXPECT_EQ(list.current, nullptr);
  // A second pass sees exactly what is left.
  EXPECT_EQ(RunPass(list, ""), c.final);
}

const PassCase kPasses[] = {
    {"Empty", "", "", "", ""},
    {"NoRemoval", "ABC", "", "ABC", "ABC"},
    {"First", "ABC", "A", "ABC", "BC"},
    {"Middle", "ABC", "B", "ABC", "AC"},
    {"Last", "ABC", "C", "ABC", "AB"},
    {"Only", "A", "A", "A", ""},
    {"All", "ABCD", "ABCD", "ABCD", ""},
    {"LeadingRun", "ABCD", "AB", "ABCD", "CD"},
    {"TrailingRun", "ABCD", "CD", "ABCD", "AB"},
    {"Alternate", "ABCDE", "ACE", "ABCDE", "BD"},
    {"FirstAndLast", "ABC", "AC", "ABC", "B"},
    {"AllButLast", "ABCD", "ABC", "ABCD", "D"},
};

INSTANTIATE_TEST_SUITE_P(Linklist, PassTest, ::testing::ValuesIn(kPasses),
                         [](const ::testing::TestParamInfo<PassCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(LinklistTest, RemovingFirstNodeLeavesFollowerNext) {
  Fill(list, "ABC");
  list.Access();
  ASSERT_EQ(list.Loop(), 1);
  TDLINK* b = NodeOf(list, 'B');
  list.RemoveCurrent();
  EXPECT_CONSISTENT(list);
  EXPECT_EQ(list.first, b);
  EXPECT_EQ(b->prev, nullptr);
  EXPECT_EQ(list.GetLink(Data('A')), nullptr);
  ASSERT_EQ(list.Loop(), 1);
  EXPECT_EQ(list.current, b);
  EXPECT_EQ(list.GetData(), Data('B'));
}

TEST_F(LinklistTest, RemoveCurrentTwiceWithoutLoop) {
  struct Case {
    char at;
    const char* next;  // rest of the pass after the two removals
    const char* final;
  };
  // At C: removes C, then B; the cursor is on A and the pass goes on at D.
  // At B: removes B, then the first node A; the pass goes on at C.
  const Case cases[] = {{'C', "D", "AD"}, {'B', "CD", "CD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("at ") + c.at);
    Linklist l;
    Fill(l, "ABCD");
    l.Access();
    while (l.Loop() == 1 && Name(l.GetData()) != c.at) {
    }
    ASSERT_EQ(Name(l.GetData()), c.at);
    l.RemoveCurrent();
    EXPECT_CONSISTENT(l);
    l.RemoveCurrent();
    EXPECT_CONSISTENT(l);
    std::string rest;
    while (l.Loop() == 1) rest += Name(l.GetData());
    EXPECT_EQ(rest, c.next);
    EXPECT_EQ(Contents(l), c.final);
    FreeNodes(l);
  }
}

TEST_F(LinklistTest, RemoveCurrentWithoutCurrentDoesNothing) {
  Fill(list, "AB");
  list.Access();
  while (list.Loop() == 1) {
  }
  list.RemoveCurrent();
  EXPECT_CONSISTENT(list);
  EXPECT_EQ(Contents(list), "AB");
  EXPECT_EQ(list.current, nullptr);
  EXPECT_EQ(list.armed, 0);
}

// X added while a pass runs: a node added at the front lies behind the
// cursor and is not visited; one appended at the end is.
struct AddCase {
  const char* label;
  const char* initial;
  char at;           // node under the cursor when X is added; 0: right after Access()
  bool removeFirst;  // that node is removed just before
  bool atEnd;        // AddAtEnd() rather than Add()
  const char* visits;
  const char* final;
};

void PrintTo(const AddCase& c, std::ostream* out) { *out << c.label; }

class AddDuringPassTest : public LinklistTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddDuringPassTest, VisitsOnlyWhatLiesAhead) {
  const AddCase& c = GetParam();
  Fill(list, c.initial);
  auto add = [&] {
    if (c.atEnd)
      list.AddAtEnd(Data('X'));
    else
      list.Add(Data('X'));
    EXPECT_CONSISTENT(list);
  };
  std::string visited;
  list.Access();
  if (c.at == 0) add();
  while (list.Loop() == 1 && visited.size() < 10) {
    visited += Name(list.GetData());
    if (c.at != 0 && list.GetData() == Data(c.at)) {
      if (c.removeFirst) list.RemoveCurrent();
      add();
    }
  }
  EXPECT_EQ(visited, c.visits);
  EXPECT_EQ(Contents(list), c.final);
  EXPECT_EQ(list.current, nullptr);
  EXPECT_CONSISTENT(list);
}

const AddCase kAdds[] = {
    {"AddInTheMiddle", "ABC", 'B', false, false, "ABC", "XABC"},
    {"AddAfterRemovingTheFirst", "AB", 'A', true, false, "AB", "XB"},
    {"AddToAnEmptyList", "", 0, false, false, "", "X"},
    {"AddAtEndToAnEmptyList", "", 0, false, true, "", "X"},
    {"AddAtEndUnderTheFirst", "AB", 'A', false, true, "ABX", "ABX"},
    {"AddAtEndUnderTheLast", "AB", 'B', false, true, "ABX", "ABX"},
};

INSTANTIATE_TEST_SUITE_P(Linklist, AddDuringPassTest, ::testing::ValuesIn(kAdds),
                         [](const ::testing::TestParamInfo<AddCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(LinklistTest, EndedPassStaysEnded) {
  Fill(list, "AB");
  EXPECT_EQ(RunPass(list, ""), "AB");
  list.Add(Data('X'));
  list.AddAtEnd(Data('Y'));
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Previous(), nullptr);
  EXPECT_EQ(list.GetData(), nullptr);
  EXPECT_EQ(list.Loop(), 0);
  EXPECT_EQ(list.Loop(), 0);
  EXPECT_CONSISTENT(list);
  EXPECT_EQ(RunPass(list, ""), "XABY");
}

TEST_F(LinklistTest, NextAndPreviousKeepArmed) {
  Fill(list, "ABC");
  list.Access();
  EXPECT_EQ(list.Next(), NodeOf(list, 'B'));
  EXPECT_EQ(list.armed, 1);
  // Still armed: the first Loop() reports B without moving.
  ASSERT_EQ(list.Loop(), 1);
  EXPECT_EQ(list.GetData(), Data('B'));
  EXPECT_EQ(list.Previous(), NodeOf(list, 'A'));
  EXPECT_EQ(list.armed, 0);
  ASSERT_EQ(list.Loop(), 1);
  EXPECT_EQ(list.GetData(), Data('B'));

  EXPECT_EQ(list.Next(), NodeOf(list, 'C'));
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.current, nullptr);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Previous(), nullptr);

  list.Access();
  EXPECT_EQ(list.Previous(), nullptr);
  EXPECT_EQ(list.current, nullptr);
  EXPECT_EQ(list.armed, 1);
  EXPECT_CONSISTENT(list);
}

TEST_F(LinklistTest, GotoLinkKeepsArmed) {
  Fill(list, "ABC");
  TDLINK* a = NodeOf(list, 'A');
  TDLINK* c = NodeOf(list, 'C');

  list.Access();
  list.GotoLink(c);
  EXPECT_EQ(list.armed, 1);
  ASSERT_EQ(list.Loop(), 1);
  EXPECT_EQ(list.GetData(), Data('C'));
  EXPECT_EQ(list.Loop(), 0);

  // Disarmed: GotoLink restarts an ended pass one node before.
  list.GotoLink(a);
  EXPECT_EQ(list.armed, 0);
  ASSERT_EQ(list.Loop(), 1);
  EXPECT_EQ(list.GetData(), Data('B'));

  list.GotoLink(nullptr);
  EXPECT_EQ(list.Loop(), 0);
  EXPECT_CONSISTENT(list);
}

TEST_F(LinklistTest, RemoveLink) {
  struct Case {
    const char* label;
    int loops;  // Loop() calls after Access(); 0 leaves it armed
    char remove;
    char cursor;  // expected current afterwards ('-' for null)
    int armed;
    const char* rest;  // what the pass visits afterwards
    const char* final;
  };
  const Case cases[] = {
      {"BeforeCursor", 2, 'A', 'B', 0, "C", "BC"},
      {"AfterCursor", 2, 'C', 'B', 0, "", "AB"},
      {"CurrentMiddle", 2, 'B', 'A', 0, "C", "AC"},
      {"CurrentLast", 3, 'C', 'B', 0, "", "AB"},
      {"CurrentFirst", 1, 'A', '-', 0, "", "BC"},
      {"ArmedNotCurrent", 0, 'B', 'A', 1, "AC", "AC"},
      {"ArmedCurrentFirst", 0, 'A', '-', 1, "", "BC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Linklist l;
    Fill(l, "ABC");
    l.Access();
    for (int i = 0; i < c.loops; i++) ASSERT_EQ(l.Loop(), 1);
    l.RemoveLink(NodeOf(l, c.remove));
    EXPECT_CONSISTENT(l);
    EXPECT_EQ(Name(l.GetData()), c.cursor);
    EXPECT_EQ(l.armed, c.armed);
    EXPECT_EQ(Contents(l), c.final);
    std::string rest;
    while (l.Loop() == 1 && rest.size() < 10) rest += Name(l.GetData());
    EXPECT_EQ(rest, c.rest);
    FreeNodes(l);
  }
}

TEST_F(LinklistTest, GetLinkAndRemoveMatchFirstIdenticalPointer) {
  int a = 7;
  int b = 7;  // same value, different pointer
  int missing = 7;
  TDLINK* a1 = list.AddAtEnd(&a);
  TDLINK* b1 = list.AddAtEnd(&b);
  TDLINK* a2 = list.AddAtEnd(&a);
  list.Access();
  list.Next();

  EXPECT_EQ(list.GetLink(&a), a1);
  EXPECT_EQ(list.GetLink(&b), b1);
  EXPECT_EQ(list.GetLink(&missing), nullptr);
  EXPECT_EQ(list.current, b1);

  list.Remove(&missing);
  EXPECT_EQ(list.first, a1);
  EXPECT_EQ(list.last, a2);
  EXPECT_EQ(list.current, b1);

  list.Remove(&a);
  EXPECT_CONSISTENT(list);
  EXPECT_EQ(list.first, b1);
  EXPECT_EQ(list.last, a2);
  EXPECT_EQ(list.GetLink(&a), a2);
  EXPECT_EQ(list.current, b1);
  EXPECT_EQ(list.armed, 1);
  EXPECT_EQ(a, 7);
}

TEST_F(LinklistTest, RemoveAllFreesNodesAndRearms) {
  Fill(list, "ABCD");
  list.Access();
  list.Loop();
  list.Loop();
  list.RemoveAll();
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  EXPECT_EQ(list.current, nullptr);
  EXPECT_EQ(list.armed, 1);
  EXPECT_CONSISTENT(list);

  // The list is usable again and a pass sees only the new nodes.
  Fill(list, "XY");
  EXPECT_EQ(RunPass(list, ""), "XY");
  list.RemoveAll();
  list.RemoveAll();
  EXPECT_EQ(list.first, nullptr);
}

// The render loop's use: data owned by the caller, freed right after
// RemoveCurrent(); the list must never free or touch it.
TEST(LinklistOwnership, CallerFreesDataAfterRemoveCurrent) {
  Linklist list;
  for (int i = 0; i < 10; i++) list.Add(new int(i));
  std::vector<int> seen;
  for (int pass = 0; pass < 3; pass++) {
    seen.clear();
    list.Access();
    while (list.Loop() == 1) {
      int* value = static_cast<int*>(list.GetData());
      seen.push_back(*value);
      if (*value % 3 == pass) {
        list.RemoveCurrent();
        delete value;
      }
      EXPECT_CONSISTENT(list);
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{8, 5, 2}));
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
}

TEST(LinklistOwnership, DestructorFreesNothing) {
  int* data = new int(42);
  TDLINK* nodes[2];
  {
    Linklist list;
    nodes[0] = list.Add(data);
    nodes[1] = list.Add(data);
  }
  // Both nodes and the data are still alive: reading them is no
  // use-after-free, and freeing them here is no double free.
  EXPECT_EQ(nodes[0]->data, data);
  EXPECT_EQ(nodes[1]->next, nodes[0]);
  EXPECT_EQ(nodes[0]->prev, nodes[1]);
  EXPECT_EQ(*data, 42);
  delete nodes[0];
  delete nodes[1];
  delete data;
}

}  // namespace
