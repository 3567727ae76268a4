// Alerts, event-log pages and the event-log wait: the command texts sent, the records filled,
// and the simulated array's event log and alerts behind them, over real TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "qortcl_api.h"
#include "sim_event.h"
#include "sim_array_test.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- cutting the event text ----

struct CutCase {
    const char *name;
    std::string text;
    // The cutter's expected return value: false when the text ends inside an element that was
    // opened and never closed, true otherwise, including for text that holds no element at all.
    bool whole;
    // Expected elements in text order, tags included. They are checked for the false rows too, so
    // complete elements ahead of a cut-off one must still be handed out.
    std::vector<std::string> events;
};

// Pairing goes by plain text, not by nesting: an opening tag runs to the first closing tag after
// it. In "<Event>x<Event>y</Event>z</Event>" that gives "<Event>x<Event>y</Event>"; the remaining
// "z</Event>" has no opening tag and is passed over, so the text still counts as whole.
TEST(EventListCut, Table) {
    const std::string a = "<Event><Node>0</Node><Seq>5</Seq></Event>";
    const std::string b = "<Event><Node>1</Node><Seq>9</Seq></Event>";
    const std::string c = "<Event><Node>2</Node><Seq>1</Seq><EventString>x y</EventString></Event>";
    const CutCase cases[] = {
        {"empty", "", true, {}},
        {"no element", "nothing here", true, {}},
        {"one", a, true, {a}},
        {"two adjacent", "<Event>a</Event><Event>b</Event>", true, {"<Event>a</Event>", "<Event>b</Event>"}},
        {"several nodes with text around", "\n" + a + "\n" + b + " junk " + c + "\n", true, {a, b, c}},
        {"close before any open is passed over", "</Event>" + a, true, {a}},
        {"inner open runs to the first close", "<Event>x<Event>y</Event>z</Event>", true,
         {"<Event>x<Event>y</Event>"}},
        {"last element cut off", a + "\n" + b + "\n<Event><Node>2</Node><Se", false, {a, b}},
        {"only element cut off", "<Event><Node>0", false, {}},
    };
    for (const CutCase &tc : cases) {
        // A fresh list for each row, so the table does not settle whether the cutter clears or
        // extends a list that already holds elements.
        std::vector<std::string> out;
        EXPECT_EQ(qortcl_cut_event_list(tc.text, out), tc.whole) << tc.name;
        EXPECT_EQ(out, tc.events) << tc.name;
    }
}

// ---- against the simulated array ----

const char kSeed[] =
    "user name=u1 password=pw1 domain=all priv=super\n"
    "eventlog alertpage=2\n"
    "event node=0 class=evt_class_config_add type=evt_new_obj severity=Informational"
    " data={Created vv vol1} comp={comp_sw_vv 12 vol1 comp_sw_cp 3 cpg1}\n"
    "event node=1 class=evt_class_notify type=evt_notify sev=4 data={Connect vv vol1}"
    " comp={comp_sw_vv 12 vol1} comp={comp_sw_host 4 esx1} comp={comp_sw_port:3}\n"
    "alert node=1 keycode=1703938 sev=Major class=evt_class_status_mod type=evt_comp_state_change"
    " data={Node 1 Degraded} comp={comp_hw_node 1 node1}\n"
    "alert node=0 keycode=1703939 sev=Minor data={Disk 7 failed} comp={comp_hw_disk 7 pd7}"
    " state=Fixed fixdata={Disk 7 replaced}\n"
    "alert node=0 keycode=1703940 data={Port 0:1:1 offline} comp={comp_sw_port 3 0:1:1}\n";

// Tests start from the objects in kSeed: two logged events, then three alerts, whose raising
// events go into the same log. Expected ids, tokens and page contents depend on that order, so a
// line added to the seed shifts them.
class QortclEventTest : public SimArrayTest {
protected:
    // The 5 is the client's read time-out in seconds. The test that opens a wait of an hour needs
    // it to be far shorter than that wait.
    QortclEventTest() : SimArrayTest(kSeed, 5, 2) {}
    // Settling also gets the record layouts read: the command lists expected below hold no
    // {getqorinterface} unless the test calls Parser::resetQorInterface() first.
    void SetUp() override {
        SimArrayTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the array is used.
        if (HasFatalFailure()) return;
        // Settle the pool on this array before counting commands.
        settle(cred(), "{getalert -n}\n", "getalert", true);
    }
    // The simulator's current end of the log, as a position.
    std::string lastPosition() {
        // The lock is held until the position text has been built, because it is built from the
        // model's own entry. back() needs a log that is not empty, which the seed provides.
        auto lock = h.sim.modelLock();
        return sim_event_position(h.sim.model().events.log.back());
    }

};

// A reply as the array writes it: one page, one alert raised by an event with three
// components (the first inside a container), no fixing events.
const char kNestedAlertReply[] =
    "0 {{7 {{42 New 2026-12-16 3 {2026-12-16 10:00:00} 1765879200 - 0 1 Major - 1703938 - 1"
    " {{1765879200 {2026-12-16 10:00:00} {} 1 77 evt_class_status_mod Major evt_comp_state_change"
    " {Node 1 Degraded} node:1 3 0 comp_hw_node:1 {26 1 1 node1 54 1 0 sysA} {4 1 12 vol1} {3 0}}} {}"
    " catkey {}}}}}\n";

// Reads a fixed reply, so the expected values can be traced word by word in kNestedAlertReply,
// independent of how the simulator writes alerts.
TEST_F(QortclEventTest, NestedAlertFixtureWithComponents) {
    answer("{getalert ", kNestedAlertReply);
    std::vector<QorAlertTopType> pages;
    // A leftover text, to show that the call replaces what the caller's string held before.
    std::string error = "stale";
    ASSERT_EQ(qortcl_getalert(cred(), "-n -tok 5", pages, error), QORTCL_SUCCESS) << error;
    // The argument text goes into the command as given. The fixed reply takes no notice of the
    // token asked for, which is why the page's own token is 7 and not 5.
    EXPECT_EQ(commands().back(), "{getalert -n -tok 5}\n");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].token, "7");
    ASSERT_EQ(pages[0].alerts.size(), 1u);
    const QorAlertType &a = pages[0].alerts[0];
    EXPECT_EQ(a.id, "42");
    EXPECT_EQ(a.type, "New");
    EXPECT_EQ(a.num, "3");
    EXPECT_EQ(a.ltime, "2026-12-16 10:00:00");
    EXPECT_EQ(a.ltime_secs, "1765879200");
    EXPECT_EQ(a.Sev, "Major");
    EXPECT_EQ(a.keycode, "1703938");
    EXPECT_EQ(a.stateInt, "1");
    EXPECT_TRUE(a.fixevt.empty());
    // The empty fixing list leaves its text behind; it means nothing on success.
    EXPECT_EQ(error, "Empty tcllist");
    ASSERT_EQ(a.evt.size(), 1u);
    const QorEventLogType &e = a.evt[0];
    EXPECT_EQ(e.classs, "evt_class_status_mod");
    EXPECT_EQ(e.nodeid, "1");
    EXPECT_EQ(e.seq, "77");
    EXPECT_EQ(e.data, "Node 1 Degraded");
    // An empty {} in the reply becomes an empty string and still takes up its place, so the fields
    // after it do not shift.
    EXPECT_EQ(e.hires_time, "");
    EXPECT_EQ(e.componentsLong, "comp_hw_node:1");
    // The components are separate items at the end of the event's own list, and each becomes one
    // entry of comps.
    ASSERT_EQ(e.comps.size(), 3u);
    // In {26 1 1 node1 54 1 0 sysA} the first four words fill typeInt, idSpecified, id and name;
    // the next four fill the same fields of the container.
    EXPECT_EQ(e.comps[0].typeInt, "26");
    EXPECT_EQ(e.comps[0].idSpecified, "1");
    EXPECT_EQ(e.comps[0].id, "1");
    EXPECT_EQ(e.comps[0].name, "node1");
    EXPECT_EQ(e.comps[0].containers.typeInt, "54");
    EXPECT_EQ(e.comps[0].containers.idSpecified, "1");
    EXPECT_EQ(e.comps[0].containers.id, "0");
    EXPECT_EQ(e.comps[0].containers.name, "sysA");
    // {4 1 12 vol1} stops after four words, so the container's fields stay empty and nothing of
    // the first component's container carries over.
    EXPECT_EQ(e.comps[1].name, "vol1");
    EXPECT_EQ(e.comps[1].containers.typeInt, "");
    EXPECT_EQ(e.comps[1].containers.name, "");
    // {3 0} is shorter still: missing words at the end leave their fields empty and do not fail
    // the read.
    EXPECT_EQ(e.comps[2].typeInt, "3");
    EXPECT_EQ(e.comps[2].idSpecified, "0");
    EXPECT_EQ(e.comps[2].id, "");
}

// The seed sets alertpage=2 and holds three alerts, so the first page brings alerts 1 and 2 with
// token 3, the id to go on from. Asking with -tok 3 brings the last alert and token 0, which marks
// the end.
TEST_F(QortclEventTest, AlertsFromTheArrayPageByPage) {
    std::vector<QorAlertTopType> pages;
    std::string error;
    ASSERT_EQ(qortcl_getalert(cred(), "-n", pages, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].token, "3");
    ASSERT_EQ(pages[0].alerts.size(), 2u);
    const QorAlertType &raised = pages[0].alerts[0];
    EXPECT_EQ(raised.id, "1");
    EXPECT_EQ(raised.type, "New");
    EXPECT_EQ(raised.nid, "1");
    EXPECT_EQ(raised.Sev, "Major");
    ASSERT_EQ(raised.evt.size(), 1u);
    EXPECT_EQ(raised.evt[0].data, "Node 1 Degraded");
    EXPECT_EQ(raised.evt[0].classs, "evt_class_status_mod");
    ASSERT_EQ(raised.evt[0].comps.size(), 1u);
    EXPECT_EQ(raised.evt[0].comps[0].typeInt, "26");
    EXPECT_EQ(raised.evt[0].comps[0].name, "node1");
    // The alert's time is that of the event that raised it.
    EXPECT_EQ(raised.ltime_secs, raised.evt[0].timesecs);
    EXPECT_TRUE(raised.fixevt.empty());

    // This alert is seeded with state=Fixed and fixdata, so it arrives with a fixing event as
    // well, carrying one component like the alert itself.
    const QorAlertType &fixed = pages[0].alerts[1];
    EXPECT_EQ(fixed.type, "Fixed");
    ASSERT_EQ(fixed.fixevt.size(), 1u);
    EXPECT_EQ(fixed.fixevt[0].data, "Disk 7 replaced");
    EXPECT_EQ(fixed.fixevt[0].comps.size(), 1u);

    ASSERT_EQ(qortcl_getalert(cred(), "-n -tok 3", pages, error), QORTCL_SUCCESS) << error;
    // Still one page although the list held one before: this query replaces its list, unlike the
    // host and port queries, which append.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].token, "0");
    ASSERT_EQ(pages[0].alerts.size(), 1u);
    EXPECT_EQ(pages[0].alerts[0].keycode, "1703940");

    // The whole list, and the alert raised while paging shows up on the last page.
    h.sim.clearLog();
    SimEvent raising;
    raising.data = "Node 0 Degraded";
    raising.comps.push_back(SimEventComp{"comp_hw_node", "", "0", "node0", "", "", "", ""});
    SimAlert alert;
    alert.keycode = "1703938";
    alert.node = "0";
    // The result is the id of the alert raised, the next one after the three seeded.
    EXPECT_EQ(sim_raise_alert(h.sim, alert, raising), 4);
    std::vector<QorAlertType> all;
    ASSERT_EQ(qortcl_getalert_pages(cred(), all, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(all.size(), 4u);
    // Ids running from 1 to 4 without a gap or repeat show that the pages join up and none is
    // taken twice.
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].id, std::to_string(i + 1));
    // Four alerts at two a page still need two commands: the token 0 on the second page ends the
    // paging without a further request.
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getalert -n}\n", "{getalert -n -tok 3}\n"}));

    // The same alert again counts once more; fixing it attaches the fixing event.
    EXPECT_EQ(sim_raise_alert(h.sim, alert, raising), 4);
    SimEvent fixing;
    fixing.data = "Node 0 Normal";
    ASSERT_TRUE(sim_fix_alert(h.sim, 4, fixing, true));
    // A page asked for with -tok 3 begins at alert 3, so alert 4, raised twice and now fixed, is
    // the second entry.
    ASSERT_EQ(qortcl_getalert(cred(), "-n -tok 3", pages, error), QORTCL_SUCCESS);
    ASSERT_EQ(pages[0].alerts.size(), 2u);
    const QorAlertType &again = pages[0].alerts[1];
    // The second raise had the same key code and node, so it found alert 4 and raised its count to
    // 2; both raising events stay attached.
    EXPECT_EQ(again.num, "2");
    EXPECT_EQ(again.evt.size(), 2u);
    EXPECT_EQ(again.type, "Resolved by System");
    ASSERT_EQ(again.fixevt.size(), 1u);
    EXPECT_EQ(again.fixevt[0].data, "Node 0 Normal");
    EXPECT_EQ(again.fixevt[0].nodeid, "0");
}

TEST_F(QortclEventTest, AlertReplyOutcomes) {
    // Filled with three blank pages beforehand, so that the empty list checked below proves the
    // call clears it.
    std::vector<QorAlertTopType> pages(3);
    std::string error;

    // No alert at all.
    answer("{getalert ", "0 {}\n");
    // An empty reply is a success here, yet it leaves a text in error; callers have to go by the
    // status and not by whether error is empty.
    EXPECT_EQ(qortcl_getalert(cred(), "-n", pages, error), QORTCL_SUCCESS);
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(error, "Empty tcllist");

    // A page without alerts ends the reply: pages before it stay, later ones are not read.
    answer("{getalert ", "0 {{5 {{1 New}}} {0 {}} {9 {{2 New}}}}\n");
    ASSERT_EQ(qortcl_getalert(cred(), "-n", pages, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].token, "5");
    EXPECT_EQ(pages[0].alerts.size(), 1u);
    EXPECT_EQ(pages[1].token, "0");
    EXPECT_TRUE(pages[1].alerts.empty());

    // Refused: a query reports the array's message as a parse failure.
    h.sim.refuse(1, "{getalert ", "no alerts for you");
    EXPECT_EQ(qortcl_getalert(cred(), "-n", pages, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "no alerts for you");
    // The two pages from the successful read before are gone: a failed query does not leave old
    // rows behind.
    EXPECT_TRUE(pages.empty());

    // The array does not know the option: its own refusal.
    EXPECT_EQ(qortcl_getalert(cred(), "-bogus", pages, error), QORTCL_PARSER_ERROR);
    // Only the option's name is looked for, so the wording of the simulator's refusal can change.
    EXPECT_NE(error.find("-bogus"), std::string::npos);

    // The argument goes in unchanged: an empty one leaves the blank before the brace.
    h.sim.clearLog();
    answer("{getalert ", "0 {}\n");
    // The status is left unchecked because only the command text matters here.
    qortcl_getalert(cred(), "", pages, error);
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getalert }\n"}));
}

TEST_F(QortclEventTest, AlertEventListThatDoesNotParseFailsTheRead) {
    // A server whose layouts do not describe events: the alerts' event lists cannot be read,
    // and that is a failure rather than alerts without events.
    Parser::resetQorInterface();
    // These layouts cover the page and the alert but have no entry for events. The getalert
    // command itself is not overridden, so its reply comes from the seeded alerts, which do carry
    // events.
    answer("{getqorinterface}",
           "0 {{getalerttop token alerts} {getalert id type stime num ltime ltime_secs ctime"
           " ctime_secs nid Sev Inf keycode edata stateInt evt fixevt catkey els}}\n",
           2);
    std::vector<QorAlertTopType> pages;
    std::string error;
    EXPECT_EQ(qortcl_getalert(cred(), "-n", pages, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Wrong format of tcl list, interface is not defined");
    EXPECT_TRUE(pages.empty());
}

TEST_F(QortclEventTest, AlertLayoutRefusedStopsBeforeTheCommand) {
    // The layouts outlive a single call, so they have to be dropped first; otherwise the refusal
    // prepared next would never be met.
    Parser::resetQorInterface();
    h.sim.refuse(1, "getqorinterface", "layouts unavailable");
    std::vector<QorAlertTopType> pages;
    std::string error;
    // A refused layout query counts as a connection error, whereas a refused getalert gives a
    // parser error.
    EXPECT_EQ(qortcl_getalert(cred(), "-n", pages, error), QORTCL_CONN_ERROR);
    EXPECT_EQ(error, "layouts unavailable");
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getqorinterface}\n"}));
}

TEST_F(QortclEventTest, AlertPagingStopsOnARepeatedToken) {
    const std::string page = "0 {{8 {{1 New}}}}\n";
    // Prepared three times although two commands are expected. A reader that failed to notice the
    // repeat would find another page waiting, and the command list below would show it.
    answer("{getalert ", page, 3);
    std::vector<QorAlertType> all;
    std::string error;
    ASSERT_EQ(qortcl_getalert_pages(cred(), all, error), QORTCL_SUCCESS);
    // Trace: the first page gives token 8, the request with -tok 8 gives token 8 again, and the
    // paging stops. The alert of the repeated page is kept, hence two entries.
    EXPECT_EQ(all.size(), 2u);
    // The call still succeeds, so this text is the one sign that the list may be incomplete.
    EXPECT_NE(error.find("token 8"), std::string::npos) << error;
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getalert -n}\n", "{getalert -n -tok 8}\n"}));

    // A failing page fails the whole reading.
    h.sim.clearFaults();
    // The closing brace in the match limits this reply to the first request; the one with -tok 8
    // does not contain "-n}" and meets the refusal instead.
    answer("{getalert -n}", "0 {{8 {{1 New}}}}\n");
    h.sim.refuse(1, "-tok 8", "token expired");
    EXPECT_EQ(qortcl_getalert_pages(cred(), all, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "token expired");
    // The alert from the first page was read without trouble, but it is dropped too: the caller
    // gets the full list or none.
    EXPECT_TRUE(all.empty());
}

// The log holds the two seeded events followed by those of the alerts, so two pages of two reach
// "Node 1 Degraded", the event of the first alert, as the third entry.
TEST_F(QortclEventTest, EventLogPages) {
    std::vector<QorEventLogTopType> log;
    std::string error;
    ASSERT_EQ(qortcl_getevent(cred(), "-cnt 2", log, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].nomoreevents, "0");
    EXPECT_EQ(log[0].fnum, "2");
    ASSERT_EQ(log[0].evlist.size(), 2u);
    const QorEventLogType &created = log[0].evlist[0];
    EXPECT_EQ(created.classs, "evt_class_config_add");
    EXPECT_EQ(created.type, "evt_new_obj");
    EXPECT_EQ(created.data, "Created vv vol1");
    // The seed writes this severity as a word and the next event's as the number 4; the array
    // returns both forms, here 6 for Informational and below Minor for 4.
    EXPECT_EQ(created.severityInt, "6");
    ASSERT_EQ(created.comps.size(), 1u);
    EXPECT_EQ(created.comps[0].typeInt, "4");
    EXPECT_EQ(created.comps[0].id, "12");
    // The second half of the seed's comp={comp_sw_vv 12 vol1 comp_sw_cp 3 cpg1} is the container
    // and does not count as a component of its own.
    EXPECT_EQ(created.comps[0].containers.typeInt, "39");
    EXPECT_EQ(created.comps[0].containers.name, "cpg1");
    // Each event carries exactly its own components.
    const QorEventLogType &connect = log[0].evlist[1];
    EXPECT_EQ(connect.nodeid, "1");
    EXPECT_EQ(connect.severity, "Minor");
    ASSERT_EQ(connect.comps.size(), 3u);
    EXPECT_EQ(connect.comps[1].name, "esx1");
    EXPECT_EQ(connect.comps[2].typeInt, "3");
    // Seeded as comp_sw_port:3, with neither id nor name, so it comes back as type 3 with no id
    // specified.
    EXPECT_EQ(connect.comps[2].idSpecified, "0");

    // Copied out first because the next call refills the list that the token sits in.
    std::string token = log[0].token;
    ASSERT_EQ(qortcl_getevent(cred(), "-cnt 2 -tok " + token, log, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(log[0].evlist.size(), 2u);
    EXPECT_EQ(log[0].evlist[0].data, "Node 1 Degraded");

    ASSERT_EQ(qortcl_getevent(cred(), "-node 1", log, error), QORTCL_SUCCESS) << error;
    for (const QorEventLogType &e : log[0].evlist) EXPECT_EQ(e.nodeid, "1");
    // At the end of the log nomoreevents turns to 1 and the token to 0; on the first page above
    // nomoreevents was 0.
    EXPECT_EQ(log[0].nomoreevents, "1");
    EXPECT_EQ(log[0].token, "0");

    // A page whose event list is empty fails; no rows at all is an empty log.
    answer("{geteventlog", "0 {{1 0 0 {} 0 -}}\n");
    EXPECT_EQ(qortcl_getevent(cred(), "", log, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Empty tcllist");
    EXPECT_TRUE(log.empty());
    answer("{geteventlog", "0 {}\n");
    EXPECT_EQ(qortcl_getevent(cred(), "", log, error), QORTCL_SUCCESS);
    EXPECT_TRUE(log.empty());
}

TEST_F(QortclEventTest, WaitArgumentsAndCommandText) {
    std::vector<QorLogWaitType> logs(1);
    std::string error = "kept";
    // Each round leaves one of maximum wait, filter type and format empty. The last event is empty
    // in all three, which is allowed, so the error must come from the other argument.
    for (int missing = 0; missing < 3; ++missing) {
        EXPECT_EQ(qortcl_getlog_wait(cred(), missing == 0 ? "" : "1", missing == 1 ? "" : "gui",
                                     missing == 2 ? "" : "xml", "", logs, error),
                  QORTCL_API_ERROR);
    }
    // Arguments are checked before anything else happens: the list and the text stay as they were
    // and no command is sent.
    EXPECT_EQ(logs.size(), 1u);
    EXPECT_EQ(error, "kept");
    EXPECT_TRUE(commands().empty());

    const std::string pos = lastPosition();
    // Without a last event the option is left out of the command altogether, not sent with an
    // empty value.
    ASSERT_EQ(qortcl_getlog_wait(cred(), "0", "gui", "xml", "", logs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(qortcl_getlog_wait(cred(), "0", "gui", "xml", pos, logs, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "{getlog_wait -max_wait 0 -filter_type gui -format xml}\n",
                              "{getlog_wait -max_wait 0 -filter_type gui -format xml -last_event " + pos + "}\n"}));
    // Nothing new: the position stays where it was.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].evlist.empty());
    EXPECT_EQ(logs[0].count, "0");
    EXPECT_EQ(logs[0].format, "xml");
    // A position is sequence number, node and time joined by dots, in this order. Callers put it
    // together from lastid to pass it as the next last event.
    EXPECT_EQ(logs[0].lastid.seq + "." + logs[0].lastid.nodeid + "." + logs[0].lastid.time, pos);

    // The array refuses what it does not know.
    EXPECT_EQ(qortcl_getlog_wait(cred(), "0", "bogus", "xml", "", logs, error), QORTCL_PARSER_ERROR);
    EXPECT_NE(error.find("-filter_type"), std::string::npos);
}

TEST_F(QortclEventTest, WaitReturnsWhenAnEventComesAndTimesOutOtherwise) {
    std::vector<QorLogWaitType> logs;
    std::string error;
    // Taken before the waits, so that an event logged at any later moment counts as new.
    const std::string pos = lastPosition();

    // No event: the array answers after the maximum wait with nothing.
    auto t0 = Clock::now();
    ASSERT_EQ(qortcl_getlog_wait(cred(), "1", "gui", "xml", pos, logs, error), QORTCL_SUCCESS) << error;
    auto waited = Clock::now() - t0;
    // Allows 100 ms less than the second asked for, to leave room for differences in timing
    // between the two sides.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].evlist.empty());

    // An event logged while the wait is open ends it: the array would otherwise hold it for an
    // hour, past the client's read time-out (5 s), which fails the wait.
    auto pending = std::async(std::launch::async, [&] {
        // The thread fills its own list and text, since logs and error belong to the test body;
        // the result is checked after get(), back on the test's thread.
        std::vector<QorLogWaitType> got;
        std::string err;
        QortclStatus st = qortcl_getlog_wait(cred(), "3600", "gui", "xml", pos, got, err);
        return std::make_pair(st, got);
    });
    // The event must not be logged until the array has the command. Logged earlier, it would
    // already lie after pos, and the wait would return without ever having been held open. The 24
    // characters compared end in the 3 of 3600, which keeps the one-second wait above from
    // matching.
    waitFor([&] {
        for (const std::string &c : commands())
            if (c.compare(0, 24, "{getlog_wait -max_wait 3") == 0) return true;
        // Stops the polling if the call has already returned, so that an early failure shows up in
        // the checks below.
        return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    SimEvent e;
    e.node = "1";
    e.cls = "evt_class_config_del";
    e.type = "evt_removed_obj";
    // Contains characters that XML reserves, to check the escaping in EventString.
    e.data = "Removed vv <old> & gone";
    e.comps.push_back(SimEventComp{"comp_sw_vv", "", "13", "vol2", "", "", "", ""});
    // The returned copy holds the sequence number and time the log gave the event, which the
    // position and the XML are compared with.
    SimEvent logged = sim_log_event(h.sim, e);
    auto result = pending.get();
    ASSERT_EQ(result.first, QORTCL_SUCCESS);
    ASSERT_EQ(result.second.size(), 1u);
    const QorLogWaitType &row = result.second[0];
    ASSERT_EQ(row.evlist.size(), 1u);
    EXPECT_EQ(row.count, "1");
    EXPECT_EQ(row.lastid.seq, std::to_string(logged.seq));
    EXPECT_EQ(row.lastid.nodeid, "1");
    EXPECT_EQ(row.lastid.time, std::to_string(logged.timesecs));
    const std::string &x = row.evlist[0];
    EXPECT_EQ(x.find("<Event>"), 0u);
    // "</Event>" is 8 characters long, so the element ends exactly there with nothing after it.
    EXPECT_EQ(x.rfind("</Event>"), x.size() - 8);
    EXPECT_NE(x.find("<Node>1</Node><Seq>" + std::to_string(logged.seq) + "</Seq>"), std::string::npos);
    EXPECT_NE(x.find("<Class>evt_class_config_del</Class><Type>evt_removed_obj</Type>"), std::string::npos);
    EXPECT_NE(x.find("<CompType>comp_sw_vv</CompType><CompId>13</CompId><CompName>vol2</CompName>"),
              std::string::npos);
    EXPECT_NE(x.find("<EventString>Removed vv &lt;old&gt; &amp; gone</EventString>"), std::string::npos);
}

TEST_F(QortclEventTest, WaitGoesOnFromItsPositionAcrossNodes) {
    std::vector<QorLogWaitType> logs;
    std::string error;
    // Without a position the array starts from now: old events are not handed out again.
    ASSERT_EQ(qortcl_getlog_wait(cred(), "0", "gui", "xml", "", logs, error), QORTCL_SUCCESS);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].evlist.empty());
    std::string pos = logs[0].lastid.seq + "." + logs[0].lastid.nodeid + "." + logs[0].lastid.time;
    EXPECT_EQ(pos, lastPosition());

    for (const char *node : {"0", "1", "0"}) {
        SimEvent e;
        e.node = node;
        e.data = std::string("on node ") + node;
        sim_log_event(h.sim, e);
    }
    // All three events come in one row, in the order they were logged and not grouped by node; the
    // position is that of the last one, on node 0.
    ASSERT_EQ(qortcl_getlog_wait(cred(), "1", "gui", "xml", pos, logs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(logs[0].evlist.size(), 3u);
    EXPECT_NE(logs[0].evlist[1].find("<Node>1</Node>"), std::string::npos);
    EXPECT_EQ(logs[0].lastid.nodeid, "0");
    pos = logs[0].lastid.seq + "." + logs[0].lastid.nodeid + "." + logs[0].lastid.time;
    EXPECT_EQ(pos, lastPosition());

    // A position that the log has wrapped past is stale.
    for (int i = 0; i < 3; ++i) sim_log_event(h.sim, SimEvent());
    // Keeps the newest two events. Three were logged after pos, so the first of them is gone, and
    // going on from pos would silently miss it.
    sim_trim_events(h.sim, 2);
    EXPECT_EQ(qortcl_getlog_wait(cred(), "1", "gui", "xml", pos, logs, error), QORTCL_PARSER_ERROR);
    EXPECT_NE(error.find("stale event id"), std::string::npos) << error;
    // The row with three events from the wait before is cleared, as the caller must not take it
    // for new.
    EXPECT_TRUE(logs.empty());
}

TEST_F(QortclEventTest, WaitReplyShapes) {
    std::vector<QorLogWaitType> logs;
    std::string error;
    // No rows.
    answer("{getlog_wait", "0 {}\n");
    EXPECT_EQ(qortcl_getlog_wait(cred(), "1", "gui", "xml", "", logs, error), QORTCL_SUCCESS);
    EXPECT_TRUE(logs.empty());
    // A row without a position and with text around the events.
    answer("{getlog_wait", "0 {{{} xml 2 {junk\n<Event>a</Event>\n<Event>b</Event>\n}}}\n");
    ASSERT_EQ(qortcl_getlog_wait(cred(), "1", "gui", "xml", "", logs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(logs.size(), 1u);
    // An empty {} for the position leaves its fields empty and does not fail the row.
    EXPECT_EQ(logs[0].lastid.seq, "");
    EXPECT_EQ(logs[0].lastid.time, "");
    EXPECT_EQ(logs[0].evlist, (std::vector<std::string>{"<Event>a</Event>", "<Event>b</Event>"}));
    // The last element cut off: the position lies past it, so the call fails rather than
    // losing that event.
    answer("{getlog_wait", "0 {{{9 1 1765879200} xml 2 {<Event>a</Event><Event><Node>1</Node>}}}\n");
    EXPECT_EQ(qortcl_getlog_wait(cred(), "1", "gui", "xml", "", logs, error), QORTCL_PARSER_ERROR);
    EXPECT_NE(error.find("cut off"), std::string::npos);
    // Even the complete first element is withheld, so the caller can ask again from its old
    // position without getting an event twice.
    EXPECT_TRUE(logs.empty());
    // Refused.
    h.sim.refuse(1, "{getlog_wait", "stale event id 1.0.5");
    EXPECT_EQ(qortcl_getlog_wait(cred(), "1", "gui", "xml", "1.0.5", logs, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "stale event id 1.0.5");
}

// The client would wait 90 s for a reply's first byte; a wait has a bound of its own.
class QortclWaitDeadlineTest : public SimArrayTest {
protected:
    // With 90 s for the client, an end after about 6 s can only come from the wait's own bound.
    QortclWaitDeadlineTest() : SimArrayTest(kSeed, 90, 2) {}
};

TEST_F(QortclWaitDeadlineTest, AWaitHeldByTheArrayEndsAtItsMaximumPlusFiveSeconds) {
    std::vector<QorLogWaitType> logs;
    std::string error;
    ASSERT_EQ(qortcl_getlog_wait(cred(), "0", "gui", "xml", "", logs, error), QORTCL_SUCCESS) << error;
    // Counted after one successful wait, so that the connection opened for it is already included.
    const size_t accepted = h.sim.acceptedConnections();
    SimFault hold;
    hold.match = "{getlog_wait";
    // Longer than the 6 s bound but well short of the client's 90 s: without the bound the call
    // would end after 15 s with a reply, and the test would fail without hanging for long.
    hold.delay_ms = 15000;
    h.sim.addFault(hold);
    const auto t0 = Clock::now();
    EXPECT_EQ(qortcl_getlog_wait(cred(), "1", "gui", "xml", "", logs, error), QORTCL_CONN_ERROR);
    const auto took = Clock::now() - t0;
    // 6 is the maximum wait of 1 s plus 5 s of grace.
    EXPECT_EQ(error, "getlog_wait: no answer from the array within 6 seconds");
    EXPECT_TRUE(logs.empty());
    EXPECT_GE(took, std::chrono::milliseconds(5900));
    // Below the 15 s delay, so the held reply cannot be what ended the call.
    EXPECT_LT(took, std::chrono::seconds(12));
    // Its connection was closed: a late reply is never read as the next command's.
    ASSERT_EQ(qortcl_getlog_wait(cred(), "0", "gui", "xml", "", logs, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(logs.size(), 1u);
    // A higher count shows that the second command went out on a new connection.
    EXPECT_GT(h.sim.acceptedConnections(), accepted);
}

}  // namespace
