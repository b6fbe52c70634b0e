#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proxycore/core/stores.h"
#include "tests/support/test_paths.h"
#include "views/settings/rule_list.h"

namespace {

std::vector<std::string> Rows(const RuleListCopy& copy)
{
    std::vector<std::string> rows;
    for (std::size_t row = 0; row < copy.Size(); ++row) rows.push_back(copy.Rule(row));
    return rows;
}

// Records the calls in one text each, in order.
class RecordingRules : public RuleLibrary {
public:
    void AddRule(const std::string& type, const std::string& value) override { calls.push_back("add " + type + "|" + value); }
    void EditRule(int index, const std::string& type, const std::string& value) override
    {
        calls.push_back("edit " + std::to_string(index) + " " + type + "|" + value);
    }
    void DelRule(int index, const std::string& value) override
    {
        calls.push_back("del " + std::to_string(index) + " " + value);
    }
    std::vector<std::string> calls;
};

// The core's own store, as our library keeps it, in memory.
class CoreStoreRules : public RuleLibrary {
public:
    void AddRule(const std::string& type, const std::string& value) override { proxycore::RuleStore::Get().Add(type, value); }
    void EditRule(int index, const std::string& type, const std::string& value) override
    {
        proxycore::RuleStore::Get().Edit(index, type, value);
    }
    void DelRule(int index, const std::string& value) override { proxycore::RuleStore::Get().Delete(index, value); }
};

}  // namespace

TEST(RuleList, TypedRulesAreThoseTheLibraryKeepsAndTheCoreMatches)
{
    const struct {
        std::string text;
        bool accepted;
        const char* type;
        const char* value;
    } cases[] = {
        {"DOMAIN-SUFFIX,google.com", true, "DOMAIN-SUFFIX", "google.com"},
        {"IP-CIDR,91.108.4.0/22", true, "IP-CIDR", "91.108.4.0/22"},
        {"ip-cidr,10.0.0.1", true, "ip-cidr", "10.0.0.1"},
        {"IP-CIDR,0.0.0.0/0", true, "IP-CIDR", "0.0.0.0/0"},
        {" DOMAIN ,\ta.example ", true, "DOMAIN", "a.example"},  // trimmed as the library trims
        {"Domain-Keyword,tube", true, "Domain-Keyword", "tube"},
        {"DOMAIN-KEYWORD," + std::string(253, 'k'), true, "DOMAIN-KEYWORD", nullptr},
        {"DOMAIN-KEYWORD," + std::string(254, 'k'), false, nullptr, nullptr},
        {"DOMAIN-SUFFIX,", false, nullptr, nullptr},
        {"DOMAIN-SUFFIX,   ", false, nullptr, nullptr},  // the library would refuse a blank value
        {",a.example", false, nullptr, nullptr},
        {"DOMAIN-SUFFIX", false, nullptr, nullptr},
        {"DOMAIN,a,b", false, nullptr, nullptr},
        {"IP-CIDR,1.2.3.0/24,no-resolve", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        {"DOMAIN-SUFIX,a.example", false, nullptr, nullptr},  // a type the core never matches
        {"IP-CIDR,a.example", false, nullptr, nullptr},
        {"IP-CIDR,256.1.1.1", false, nullptr, nullptr},
        {"IP-CIDR,1.2.3.4/33", false, nullptr, nullptr},
        {"IP-CIDR,1.2.3.4/032", false, nullptr, nullptr},
        {"IP-CIDR,1.2.3.4/", false, nullptr, nullptr},
        {"IP-CIDR,1.2.3/8", false, nullptr, nullptr},
        {"IP-CIDR,1.2.3.4.5", false, nullptr, nullptr},
        {"IP-CIDR,1..3.4", false, nullptr, nullptr},
        {"IP-CIDR,-1.2.3.4", false, nullptr, nullptr},
        {"DOMAIN,a\nDOMAIN,b", false, nullptr, nullptr},
        {"DOMAIN,a\r", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        RuleParts parts{"unchanged", "unchanged"};
        EXPECT_EQ(ParseNewRule(c.text, parts), c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(parts.type, "unchanged") << c.text;
            continue;
        }
        EXPECT_EQ(parts.type, c.type) << c.text;
        if (c.value != nullptr) {
            EXPECT_EQ(parts.value, c.value) << c.text;
        }
        EXPECT_EQ(JoinRule(parts), parts.type + "," + parts.value);
    }
    // A rule of the library's list with a type the page would not add still splits, so it can be
    // deleted.
    RuleParts parts;
    EXPECT_TRUE(SplitRuleText("PROCESS-NAME,x.exe", parts));
    EXPECT_EQ(parts.value, "x.exe");
}

TEST(RuleList, LoadSplitsTheListAtEveryLineFeed)
{
    const struct {
        std::string text;
        std::vector<std::string> rows;
    } cases[] = {
        {"", {}},
        {"DOMAIN,a", {"DOMAIN,a"}},
        {"DOMAIN,a\n", {"DOMAIN,a", ""}},
        {"DOMAIN,a\r\nDOMAIN,b\r\n", {"DOMAIN,a", "DOMAIN,b", ""}},
        {"\n\n", {"", "", ""}},
        {"DOMAIN,a\r\r\n", {"DOMAIN,a\r", ""}},  // only the one return before the line feed goes
    };
    for (const auto& c : cases) {
        RuleListCopy copy;
        copy.Load("stale,rule\n");
        copy.SetFieldText(0, "stale,edit");
        copy.Load(c.text);
        EXPECT_EQ(Rows(copy), c.rows) << c.text;
        for (std::size_t row = 0; row < copy.Size(); ++row) EXPECT_EQ(copy.PendingEdit(row), "");
    }
    std::string huge;
    for (std::size_t i = 0; i < MaxSplitRules + 5; ++i) huge += "DOMAIN,h" + std::to_string(i) + "\n";
    RuleListCopy copy;
    copy.Load(huge);
    EXPECT_EQ(copy.Size(), MaxSplitRules);
    EXPECT_EQ(copy.Rule(MaxSplitRules - 1), "DOMAIN,h" + std::to_string(MaxSplitRules - 1));
}

TEST(RuleList, FieldTextAndPendingEdits)
{
    RuleListCopy copy;
    const std::string longRule = "DOMAIN," + std::string(300, 'l');
    copy.Load("DOMAIN,a\n" + longRule + "\n");
    EXPECT_EQ(copy.FieldText(0, 260), "DOMAIN,a");
    EXPECT_EQ(copy.FieldText(1, 260), "");  // too long for the field: shown empty, kept whole
    EXPECT_EQ(copy.FieldText(2, 260), "");
    EXPECT_EQ(copy.FieldText(3, 260), "");  // past the end

    copy.SetFieldText(0, "DOMAIN,b");
    EXPECT_EQ(copy.PendingEdit(0), "DOMAIN,b");
    EXPECT_EQ(copy.FieldText(0, 260), "DOMAIN,b");
    copy.SetFieldText(0, "DOMAIN,a");  // typed back to the rule: no edit
    EXPECT_EQ(copy.PendingEdit(0), "");
    copy.SetFieldText(0, "DOMAIN,c");
    copy.SetFieldText(0, "");  // emptied: no edit
    EXPECT_EQ(copy.PendingEdit(0), "");
    copy.SetFieldText(1, "");  // the long rule's empty field is no edit of it
    EXPECT_EQ(copy.PendingEdit(1), "");
    EXPECT_EQ(copy.Rule(1), longRule);
}

TEST(RuleList, EditsReachTheLibraryAsThePartsAndPatchTheCopy)
{
    RecordingRules library;
    RuleListCopy copy;
    copy.Load("DOMAIN,x.example\nDOMAIN,x.example\nIP-CIDR,10.0.0.0/8\n");

    EXPECT_EQ(copy.Add("", library), RuleEdit::NoChange);
    EXPECT_EQ(copy.Add("DOMAIN-SUFFIX,", library), RuleEdit::BadFormat);
    EXPECT_EQ(copy.Add(" IP-CIDR , 1.2.3.0/24", library), RuleEdit::Done);
    EXPECT_EQ(copy.Rule(4), "IP-CIDR,1.2.3.0/24");  // as the library keeps it
    EXPECT_EQ(copy.PendingEdit(4), "");

    EXPECT_EQ(copy.Save(0, library), RuleEdit::NoChange);  // no pending edit
    copy.SetFieldText(0, "DOMAIN,y.example");
    copy.SetFieldText(2, "IP-CIDR,nonsense");
    EXPECT_EQ(copy.Save(2, library), RuleEdit::BadFormat);
    EXPECT_EQ(copy.PendingEdit(2), "");  // emptied after every click
    EXPECT_EQ(copy.Rule(2), "IP-CIDR,10.0.0.0/8");

    // Two rows of one text: the clicked one goes, and the other keeps its pending edit.
    EXPECT_EQ(copy.Delete(1, library), RuleEdit::Done);
    EXPECT_EQ(Rows(copy), (std::vector<std::string>{"DOMAIN,x.example", "IP-CIDR,10.0.0.0/8", "", "IP-CIDR,1.2.3.0/24"}));
    EXPECT_EQ(copy.PendingEdit(0), "DOMAIN,y.example");
    EXPECT_EQ(copy.Save(0, library), RuleEdit::Done);
    EXPECT_EQ(copy.Rule(0), "DOMAIN,y.example");

    EXPECT_EQ(copy.Delete(2, library), RuleEdit::NoChange);  // the empty rule has no parts
    copy.SetFieldText(2, "DOMAIN,z.example");                 // nor a place in the library
    EXPECT_EQ(copy.Save(2, library), RuleEdit::NoChange);
    EXPECT_EQ(copy.Rule(2), "");
    EXPECT_EQ(copy.PendingEdit(2), "");
    EXPECT_EQ(copy.Delete(9, library), RuleEdit::NoChange);
    EXPECT_EQ(copy.Save(9, library), RuleEdit::NoChange);
    EXPECT_EQ(copy.Size(), 4u);

    EXPECT_EQ(library.calls, (std::vector<std::string>{"add IP-CIDR|1.2.3.0/24", "del -1 x.example",
                                                       "edit 0 DOMAIN|y.example"}));
}

TEST(RuleList, FindTakesTheFirstRowHoldingThePiece)
{
    RuleListCopy copy;
    EXPECT_EQ(copy.Find(""), -1);
    copy.Load("DOMAIN-SUFFIX,google.com\nDOMAIN,mail.google.com\nIP-CIDR,10.0.0.0/8");
    const struct {
        const char* piece;
        int row;
    } cases[] = {{"", 0}, {"google", 0}, {"mail.", 1}, {"IP-CIDR,10", 2}, {"Google", -1}, {"10.0.0.0/9", -1}};
    for (const auto& c : cases) EXPECT_EQ(copy.Find(c.piece), c.row) << c.piece;
}

// Against the core's store: after every step the copy is the library's list, rule by rule,
// so a save's position names the same rule in both; and a restart reads the same list back.
TEST(RuleList, CopyStaysTheCoreStoresListThroughEveryEditAndARestart)
{
    ScratchFolder folder("rule_list_store");
    const std::string file = folder.File("GFW.yaml");
    proxycore::RuleStore& store = proxycore::RuleStore::Get();
    store.ClearForTest();
    store.SetFile(file);
    CoreStoreRules library;
    RuleListCopy copy;
    copy.Load(store.List());
    ASSERT_GT(copy.Size(), 2u);

    const struct {
        char action;  // a add, s save (after typing), d delete
        std::size_t row;
        std::string text;
    } steps[] = {
        {'a', 0, "DOMAIN-SUFFIX, padded.example "},
        {'a', 0, "DOMAIN-SUFFIX,   "},  // refused by both
        {'a', 0, "IP-CIDR,192.168.0.0/16"},
        {'a', 0, "IP-CIDR,192.168.0.0/16"},  // a second, identical rule
        {'s', 1, "DOMAIN-KEYWORD ,tube"},
        {'s', 0, "DOMAIN,"},  // refused by both
        {'d', 0, ""},
        {'s', 0, "DOMAIN,first.example"},
        {'d', 9999, ""},
    };
    for (const auto& step : steps) {
        if (step.action == 'a') copy.Add(step.text, library);
        if (step.action == 's') {
            copy.SetFieldText(step.row, step.text);
            copy.Save(step.row, library);
        }
        if (step.action == 'd') copy.Delete(step.row, library);
        RuleListCopy fresh;
        fresh.Load(store.List());
        ASSERT_EQ(Rows(copy), Rows(fresh)) << step.action << " " << step.text;
    }
    // The last two rows are the identical pair; deleting the later one leaves one of them.
    const std::size_t last = copy.Size() - 1;
    ASSERT_EQ(copy.Rule(last), copy.Rule(last - 1));
    copy.Delete(last, library);
    RuleListCopy fresh;
    fresh.Load(store.List());
    EXPECT_EQ(Rows(copy), Rows(fresh));
    EXPECT_EQ(copy.Rule(copy.Size() - 1), "IP-CIDR,192.168.0.0/16");

    store.ClearForTest();
    store.SetFile(file);
    RuleListCopy restarted;
    restarted.Load(store.List());
    EXPECT_EQ(Rows(restarted), Rows(copy));
    store.ClearForTest();
}

TEST(RuleList, ShortcutsLeaveTheEditKeysToAnActiveField)
{
    const struct {
        char letter;
        bool ctrl, alt, fieldActive, page;
    } cases[] = {
        {'A', true, false, false, true},  {'A', true, false, true, false}, {'A', false, true, true, true},
        {'R', true, false, true, true},   {'D', true, false, true, true},  {'N', true, false, true, true},
        {'C', true, false, true, false},  {'V', true, false, true, false}, {'X', true, false, true, false},
        {'Y', true, false, true, false},  {'Z', true, false, true, false}, {'Y', true, false, false, true},
        {'a', true, false, true, false},  {'A', false, false, false, false}, {'D', true, true, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPageShortcut(c.letter, c.ctrl, c.alt, c.fieldActive), c.page)
            << c.letter << " ctrl " << c.ctrl << " alt " << c.alt << " field " << c.fieldActive;
}
