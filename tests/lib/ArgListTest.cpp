/*
 * Checks how ArgList stores, finds and cuts command-line arguments. Most tests build a list
 * through Make, which supplies the program path, so the indexes they expect count from the first
 * argument after it. Lookups leave the list alone, but CutValueAfter changes the slot it matches,
 * so the order of calls matters in tests that cut. The last tests leave Make aside where they need
 * control over the memory around the list or over its allocations.
 */
#include "lib/ArgList.h"

#include "platform/sim/SimHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An ArgList built from the arguments after a program path.
ArgList Make(std::vector<const char*> arguments) {
    // Builds an argv-like array with a closing null pointer that is not counted: no arguments give
    // two elements and a count of 1. The array dies on return, so the list must not depend on it.
    arguments.insert(arguments.begin(), "C:\\TOOLS\\SETZRU.EXE");
    arguments.push_back(nullptr);
    return ArgList((int16_t)(arguments.size() - 1), arguments.data());
}

TEST(ArgList, NoArguments) {
    ArgList list = Make({});
    EXPECT_EQ(list.Count(), 0);
    // Even the empty prefix finds nothing here, because there is no stored argument for it to
    // begin.
    for (const char* query : {"/C", "", "/ROM:", "C:\\TOOLS\\SETZRU.EXE"}) {
        EXPECT_EQ(list.IndexOf(query), -1) << query;
        EXPECT_FALSE(list.Has(query)) << query;
        EXPECT_EQ(list.IndexOfPrefix(query), -1) << query;
        EXPECT_TRUE(list.CutValueAfter(query).IsEmpty()) << query;
    }
}

TEST(ArgList, HasMatchesWholeArgumentIgnoringCase) {
    struct Case {
        const char* argument;
        bool hasC;
    };
    // Differences in case match; a longer argument, another lead character or a leading blank does
    // not.
    const Case cases[] = {
        {"/c", true}, {"/C", true},    {"/CX", false}, {"/C:", false},
        {"C", false}, {"/C/X", false}, {"-C", false},  {" /C", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Make({c.argument}).Has("/C"), c.hasC) << c.argument;
    EXPECT_TRUE(Make({"/all"}).Has("/ALL"));
    EXPECT_TRUE(Make({"/ALL"}).Has("/all"));
}

TEST(ArgList, IndexOfFindsFirstOfRepeatedOption) {
    ArgList list = Make({"/X", "/ALL", "/x", "/s"});
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.IndexOf("/X"), 0);
    EXPECT_EQ(list.IndexOf("/ALL"), 1);
    EXPECT_EQ(list.IndexOf("/S"), 3);
    EXPECT_EQ(list.IndexOf("/NR"), -1);
    EXPECT_EQ(list.IndexOf("C:\\TOOLS\\SETZRU.EXE"), -1) << "the program path is not stored";
    EXPECT_EQ(list.IndexOf(""), -1) << "empty slots behind the arguments never match";
    EXPECT_EQ(list.IndexOfPrefix(""), 0) << "an empty prefix begins every stored argument";
}

TEST(ArgList, IndexOfPrefix) {
    struct Case {
        std::vector<const char*> arguments;
        int16_t index;
    };
    // The index is that of the first match in any case, so "/Rom:a.bin" wins over the later
    // "/ROM:b.bin". Each case needs at least one argument, since the failure message prints the
    // first.
    const std::vector<Case> cases = {
        {{"/rom:Image.Bin"}, 0},
        {{"/ROM:"}, 0},
        {{"x/ROM:Image.Bin"}, -1},
        {{"/ROM"}, -1},
        {{"/C", "/Rom:a.bin", "/ROM:b.bin"}, 1},
        {{"/C", "/S"}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Make(c.arguments).IndexOfPrefix("/ROM:"), c.index) << c.arguments[0];
}

TEST(ArgList, ValueAfterCutsTheSlot) {
    ArgList list = Make({"/S", "/rom:C:\\Fw\\Image.Bin", "/ROM:second.bin"});
    // The first cut turns slot 1 into the bare value, so the next search for the same prefix moves
    // on to slot 2, and a third finds nothing.
    TextString value = list.CutValueAfter("/ROM:");
    EXPECT_STREQ(value.Text(), "C:\\Fw\\Image.Bin") << "value keeps its case and its colons";
    EXPECT_EQ(list.IndexOf("c:\\fw\\image.bin"), 1) << "the slot now holds only the value";
    EXPECT_EQ(list.IndexOfPrefix("/ROM:"), 2) << "the cut slot no longer begins with the prefix";
    EXPECT_STREQ(list.CutValueAfter("/ROM:").Text(), "second.bin");
    EXPECT_EQ(list.IndexOfPrefix("/ROM:"), -1);
    EXPECT_TRUE(list.CutValueAfter("/ROM:").IsEmpty());
    EXPECT_TRUE(list.Has("/S"));
}

TEST(ArgList, ValueAfterBarePrefixIsEmpty) {
    // A prefix without a value and a missing prefix give the same empty result; the value alone
    // cannot tell them apart.
    ArgList bare = Make({"/ROM:"});
    EXPECT_TRUE(bare.CutValueAfter("/ROM:").IsEmpty());
    EXPECT_TRUE(Make({"/C"}).CutValueAfter("/ROM:").IsEmpty());
}

// More arguments than slots: the first sixteen are kept, the rest ignored,
// and nothing beyond the slots is written.
TEST(ArgList, KeepsFirstSixteenArguments) {
    // Filled completely before any pointer is taken: a growing vector moves its strings, which can
    // invalidate earlier c_str() results.
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i) texts.push_back("/A" + std::to_string(i));
    std::vector<const char*> argv{"SETZRU.EXE"};
    for (const std::string& t : texts) argv.push_back(t.c_str());
    argv.push_back(nullptr);

    // The guard bytes follow the list directly, so a write past its end lands in them.
    struct Guarded {
        ArgList list;
        unsigned char guard[64];
    };
    alignas(Guarded) unsigned char storage[sizeof(Guarded)];
    // The pattern goes in before the list is constructed, and only the list is constructed, so the
    // guard keeps 0xA5 unless the constructor overruns.
    memset(storage, 0xA5, sizeof storage);
    Guarded* g = reinterpret_cast<Guarded*>(storage);
    new (&g->list) ArgList((int16_t)(argv.size() - 1), argv.data());
    for (unsigned char b : g->guard) ASSERT_EQ(b, 0xA5) << "written past the slots";

    EXPECT_EQ(g->list.Count(), 16);
    EXPECT_EQ(g->list.IndexOf("/a0"), 0);
    EXPECT_EQ(g->list.IndexOf("/A15"), 15);
    for (const char* dropped : {"/A16", "/A19"}) EXPECT_FALSE(g->list.Has(dropped)) << dropped;
    // Placement new has no automatic cleanup, so the destructor is called by hand.
    g->list.~ArgList();
}

TEST(ArgList, StoresArgumentsAsGiven) {
    ArgList list = Make({" padded ", "MiXeD"});
    EXPECT_EQ(list.IndexOf(" PADDED "), 0) << "nothing is trimmed when storing";
    EXPECT_EQ(list.IndexOf("padded"), -1);
    // The prefix matches without regard to case, but the rest comes back in its original case.
    EXPECT_STREQ(list.CutValueAfter("mi").Text(), "XeD");
}

// An argument the heap cannot hold leaves its slot empty, and the list
// says so; an empty argument needs no buffer and counts as stored.
TEST(ArgList, AllStoredIsFalseWhenAnArgumentLostItsText) {
    const char* argv[] = {"C:\\SETZRU.EXE", "/NR", "", "/ROM:NEW.ROM", nullptr};
    EXPECT_TRUE(Make({}).AllStored());
    // nth 0 fails nothing; the empty argument takes no allocation, so there
    // are two.
    for (uint32_t nth = 0; nth <= 3; ++nth) {
        // Failures are armed just around the constructor, so allocations of the test framework are
        // neither counted nor failed. With two allocations, nth 1 and 2 each lose one text, while
        // 3 is never reached and everything is stored.
        simheap::ResetCounters();
        simheap::Arm(true);
        simheap::FailAt(nth);
        ArgList list(4, argv);
        simheap::FailAt(0);
        simheap::Arm(false);
        EXPECT_EQ(list.AllStored(), nth == 0 || nth == 3) << "allocation " << nth;
        // A lost text still occupies its slot, so the count stays 3 and only AllStored reveals the
        // loss.
        EXPECT_EQ(list.Count(), 3) << "allocation " << nth;
        if (nth == 0) {
            EXPECT_EQ(simheap::Count(), 2u);
        }
    }
}

}  // namespace
