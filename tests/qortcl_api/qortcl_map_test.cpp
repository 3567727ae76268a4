// Volume maps, VLUNs, block bitmaps, logical disks, space and disks against the simulated array
// over TLS: command texts, record filling, list clearing and appending, refusals, layout
// failures, and the bitmaps and disk clean-up computed from the simulator's model.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "log.h"
#include "parser/parser.h"
#include "qortcl/qortcl.h"
#include "qortcl_api.h"
#include "sim_array_test.h"
#include "sim_family.h"
#include "vasa_timing.h"

namespace {

// The constant is 64 bits wide, so products such as 64 * MiB are computed in 64 bits before
// std::to_string turns them into command arguments.
const uint64_t MiB = 1 << 20;

// These repeat the WWNs that kSeed gives vol1, vol1snap and other, and must be changed together
// with it. The seed spells the WWN of "other" in lower case and the constant in upper case, so the
// tests that use it also need a lookup that ignores case.
const char kWwn1[] = "60002AC0000000000000000100004242";
const char kWwnSnap[] = "60002AC0000000000000000200004242";
const char kWwnOther[] = "60002AC0000000000000000300004242";

// vol1 (64 MiB) is written at chunks 0, 5, 9 and 10 (1 MiB chunks), then snapshotted as
// vol1snap, then written again at chunks 5 and 20: vol1 holds 0, 5, 9, 10, 20, the snapshot
// 0, 5, 9, 10, and the two differ at 5 and 20.
const char kSeed[] =
    "system name=simarray id=4242 sernum=1604242\n"
    "domain name=dom1\n"
    "domain name=dom2\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=u2 password=pw2 domain=dom1 priv=edit\n"
    "vvdata name=vol1 wwn=60002AC0000000000000000100004242 size=64\n"
    "vvdata name=other wwn=60002ac0000000000000000300004242 size=64 domain=dom1\n"
    "vvdata name=thin1 wwn=60002AC0000000000000000400004242 size=16\n"
    "vvdata name=vol2 wwn=60002AC0000000000000000500004242 size=8 domain=dom2\n"
    "vvwrite vv=vol1 offset=0 length=1048576\n"
    "vvwrite vv=vol1 offset=5242880 length=1\n"
    "vvwrite vv=vol1 offset=10485759 length=2\n"
    "vvdata name=vol1snap wwn=60002AC0000000000000000200004242 snapof=vol1\n"
    "vvwrite vv=vol1 offset=5308416 length=4096\n"
    "vvwrite vv=vol1 offset=20971520 length=65536\n"
    "ld id=12 name=tp-0-usr-0.0 size=256 cpg=cpg1 cpgid=3\n"
    "ld id=7 name=tp-0-usr-0.1 size=256 cpg=cpg1 cpgid=3\n"
    "ld id=9 name=tp-0-sa-0.0 size=64 cpg=cpg2 cpgid=4\n"
    "ld id=30 name=spare-ld.0 size=128\n"
    "ld id=40 name=dom1-ld.0 size=128 domain=dom1\n"
    "vvregion vv=vol1 space=usr vvoff=0 length=32 ldid=12 ldoff=0\n"
    "vvregion vv=vol1 space=usr vvoff=32 length=16 ldid=7 ldoff=0\n"
    "vvregion vv=vol1 space=usr vvoff=48 length=16 ldid=12 ldoff=32\n"
    "vvregion vv=vol1 space=sa vvoff=0 length=8 ldid=9 ldoff=0\n"
    "vvset name=vs1 members={vol1 thin1 other}\n"
    "vvset name=vs2 members=vol1\n"
    "vvset name=vs3 members={}\n"
    "host name=esx1 fc={10000000C9AABB01 0:1:1} fc={10000000C9AABB02 1:1:1}\n"
    "host name=esx3 iscsi={iqn.1998-01.com.example:esx3 0:2:1}\n"
    "host name=esx4\n"
    "hostset name=cluster1 member=esx3 member=esx4\n"
    "vlun vv=vol1 lun=1 host=esx1\n"
    "vlun vv=vol1 lun=1000007 host=esx2 sublun=yes\n"
    "vlun vv=other lun=3 host=esx2\n"
    "vlun vv=vol2 lun=9 host=esx9\n"
    "scsi2rsv vv=vol1 host=esx1 hostwwn=10000000C9AABB01 lpid=0:1:1 time=1700000000\n"
    "scsi3rsv vv=vol1 host=esx1 hostwwn=10000000C9AABB01 key=0xabc lpid=0:1:2 type={Write Exclusive}"
    " typeInt=1 reg={10000000C9AABB01 0xabc 0:1:2 esx1} reg={10000000C9AABB02 0xdef 1:1:2 esx2}\n"
    "vv name=tabbase id=50 wwn=60002AC000000000000000000A004242 sizemb=16\n"
    "vvwrite vv=tabbase offset=65536 length=65536\n"
    "vv name=tabsnap id=51 wwn=60002AC000000000000000000B004242 sizemb=16 baseid=50 copyofid=50\n"
    "vvsnapshot vv=tabsnap of=tabbase\n"
    "vvwrite vv=tabbase offset=262144 length=1\n"
    "ld id=60 name=tab-usr.0 size=64\n"
    "vvregion vv=tabbase space=usr vvoff=0 length=16 ldid=60 ldoff=0\n"
    "pd id=0 devtype=FC size=1000 free=400\n"
    "pd id=1 devtype=FC size=1000 free=600\n"
    "pd id=2 devtype=SSD size=800 free=800\n"
    "pd id=3 devtype=FC size=1000 free=1000 state=failed\n";

// Decodes base64 by shifting six bits per character into acc and taking a byte out as soon as
// eight are waiting. "gA==" gives 32 and 0, that is 100000 000000: the first eight bits make 0x80
// and the four left over are dropped. Padding ends the decoding. A character outside the alphabet
// gives an empty vector, the same result as for an empty text.
std::vector<unsigned char> unbase64(const std::string &text) {
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        size_t v = abc.find(c);
        if (v == std::string::npos) return {};
        // Bits already taken out are not cleared from acc. They move up and finally fall off the
        // top, which is well defined for an unsigned type, and the mask below keeps them out of
        // the next byte.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // At most six bits are left from earlier characters, so at most twelve are waiting here
        // and one byte per character is enough.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// The set blocks of a bitmap, first block in the most significant bit of the first byte.
std::set<unsigned> setBlocks(const QorBitmap &bm) {
    std::set<unsigned> out;
    std::vector<unsigned char> bytes = unbase64(bm.encodedbitmap);
    // The loop runs over whole bytes and does not stop at totalblocks. A bit wrongly set in the
    // padding of the last byte therefore appears as an extra block number and fails the
    // comparison.
    for (unsigned i = 0; i < bytes.size() * 8; ++i)
        if (bytes[i / 8] & (0x80 >> (i % 8))) out.insert(i);
    return out;
}

// Fixture for the tests that talk to the simulator. The expected counts and orders below come
// straight from kSeed, so a volume, disk, set or export added there changes them, for example the
// 13 maps in VolumeMapsAndPlacement or the disks left in UnusedDiskCleanUp.
class QortclMapTest : public SimArrayTest {
protected:
    QortclMapTest() : SimArrayTest(kSeed, 2, 0) {}
};

// Every command's text, byte for byte, as the simulator received it.
TEST_F(QortclMapTest, CommandTexts) {
    const Credential c = cred();
    std::string e;
    // All cases share these lists and the message, and nothing looks at them afterwards. Only the
    // text sent matters here, so it makes no difference whether a call succeeds or is refused.
    std::vector<QorVVMapType> maps;
    std::vector<QorVVCpgType> cpgs;
    std::vector<QorSetType> sets;
    std::vector<QorSCSI2RSVType> r2;
    std::vector<QorSCSI3RSVType> r3;
    std::vector<QorVLunType> vl;
    std::vector<QorBitmap> bm;
    std::vector<QorLDType> lds;
    std::vector<QorSpaceType> sp;
    std::vector<QorPDType> pds;
    // Each call is wrapped so that it runs just before its text is compared; the lambdas hold
    // references to the locals above. The texts fix the spacing too: an empty argument can leave
    // its blank behind, as in "{removevlun vol1  esx3}", and " -t" brings a second blank of its
    // own. For getspace, options that are not empty replace the RAID and device types, and
    // getallocmap ignores the last WWN.
    struct Case {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[&] { qortcl_getvvmap(c, "vol1", maps, e); }, "{getvvmap vol1}\n"},
        {[&] { qortcl_getvvmap(c, "", maps, e); }, "{getvvmap }\n"},
        {[&] { qortcl_getvvcpg(c, cpgs, e); }, "{getvvcpg }\n"},
        {[&] { qortcl_getvvset(c, "vs1", sets, e); }, "{getvvset -name vs1}\n"},
        {[&] { qortcl_getvvset(c, "-odd", sets, e); }, "{getvvset -name -odd}\n"},
        {[&] { qortcl_getvvset(c, "", sets, e); }, "{getvvset }\n"},
        {[&] { qortcl_getscsi2rsv(c, "vol1", r2, e); }, "{getscsi2rsv vol1}\n"},
        {[&] { qortcl_getscsi3rsv(c, "", r3, e); }, "{getscsi3rsv }\n"},
        {[&] { qortcl_getvlun(c, "vol1", "", "", vl, e); }, "{getvlun -v vol1}\n"},
        {[&] { qortcl_getvlun(c, "vol1", "esx1", "-t", vl, e); }, "{getvlun -v vol1 -host esx1 -t}\n"},
        {[&] { qortcl_getvlun(c, "vol1", "", " -t", vl, e); }, "{getvlun -v vol1  -t}\n"},
        {[&] { qortcl_getvlun(c, "", "esx1", "", vl, e); }, "{getvlun  -host esx1}\n"},
        {[&] { qortcl_getvlun(c, "", "", "", vl, e); }, "{getvlun }\n"},
        {[&] { qortcl_createvlun(c, "vol1", "4", "esx3", false, e); }, "{createvlun vol1 4 esx3}\n"},
        {[&] { qortcl_createvlun(c, "vol1", "1000001", "esx3", true, e); },
         "{createvlun -sublun vol1 1000001 esx3}\n"},
        {[&] { qortcl_removevlun(c, "vol1", "", "esx3", e); }, "{removevlun vol1  esx3}\n"},
        {[&] { qortcl_getbitmap(c, "getallocmap", kWwn1, "0", "1048576", "65536", "x", bm, e); },
         std::string("{ getallocmap -d ") + kWwn1 + " -o 0 -l 1048576 -s 65536 }\n"},
        {[&] { qortcl_getbitmap(c, "getallocmap", kWwn1, "", "", "", "", bm, e); },
         std::string("{ getallocmap -d ") + kWwn1 + "  }\n"},
        {[&] { qortcl_getbitmap(c, "getunsharedmap", kWwnSnap, "0", "1048576", "65536", kWwn1, bm, e); },
         std::string("{ getunsharedmap -p ") + kWwnSnap + " -start 0 -len 1048576 -size 65536 " + kWwn1 + "}\n"},
        {[&] { qortcl_getbitmap(c, "getunsharedmap", kWwnSnap, "", "1048576", "", kWwn1, bm, e); },
         std::string("{ getunsharedmap -p ") + kWwnSnap + "  -len 1048576 " + kWwn1 + "}\n"},
        {[&] { qortcl_getunsharedmap(c, kWwnSnap, "0", "1048576", "65536", kWwn1, bm, e); },
         std::string("{getunsharedmap -p ") + kWwnSnap + " -start 0 -len 1048576 -size 65536 " + kWwn1 + "}\n"},
        {[&] { qortcl_getld(c, "", lds, e); }, "{getld }\n"},
        {[&] { qortcl_getld(c, "-filter id=12|7", lds, e); }, "{getld -filter id=12|7}\n"},
        {[&] { qortcl_removeld(c, "spare-ld.0", "", e); }, "{removeld  spare-ld.0}\n"},
        {[&] { qortcl_removeld(c, "x", "-f", e); }, "{removeld -f x}\n"},
        {[&] { qortcl_getspace(c, "r5", "FC", "-t r6 -p -devtype SSD", sp, e); },
         "{getspace -t r6 -p -devtype SSD}\n"},
        {[&] { qortcl_getspace(c, "r5", "FC", "", sp, e); }, "{getspace  -t r5  -p -devtype FC }\n"},
        {[&] { qortcl_getspace(c, "r5", "", "", sp, e); }, "{getspace  -t r5 }\n"},
        {[&] { qortcl_getspace(c, "", "NL", "", sp, e); }, "{getspace  -p -devtype NL }\n"},
        {[&] { qortcl_getspace(c, "", "", "", sp, e); }, "{getspace }\n"},
        {[&] { qortcl_getpd(c, pds, e); }, "{getpd}\n"},
    };
    for (const Case &k : cases) {
        k.call();
        // This has to follow its call directly, because the next call replaces the last command.
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
        EXPECT_EQ(lastCommand(), k.text);
    }
}

// A layout that cannot be had ends a query before its command is sent.
TEST_F(QortclMapTest, LayoutRefusedSendsNoQuery) {
    // Makes the next query ask for the layouts again. If they were still held from an earlier
    // query, the refusal set up below would not be met.
    Parser::resetQorInterface();
    h.sim.refuse(1, "getqorinterface", "layouts unavailable");
    // The list starts with one row so that the size check below can tell "left alone" from
    // "emptied".
    std::vector<QorVLunType> vl(1);
    std::string e;
    EXPECT_EQ(qortcl_getvlun(cred(), "vol1", "", "", vl, e), QORTCL_CONN_ERROR);
    EXPECT_EQ(e, "layouts unavailable");
    EXPECT_EQ(vl.size(), 1u);
    // Searches all the texts the simulator received, which shows that the query itself was not
    // sent after the layout request failed.
    for (const SimLogEntry &entry : h.sim.log()) EXPECT_EQ(entry.text.find("getvlun"), std::string::npos);

    // The bitmap list is emptied whatever happens.
    Parser::resetQorInterface();
    h.sim.refuse(1, "getqorinterface", "layouts unavailable");
    // Two old rows go in and none may come out, the opposite of the VLUN list above, which keeps
    // its row on the same failure.
    std::vector<QorBitmap> bm(2);
    EXPECT_EQ(qortcl_getbitmap(cred(), "getallocmap", kWwn1, "", "", "", "", bm, e), QORTCL_CONN_ERROR);
    EXPECT_TRUE(bm.empty());
}

// The array's refusal of a query is a parse failure with the array's message; of a setter, a
// status failure.
TEST_F(QortclMapTest, Refusals) {
    std::string e;
    // The row put in beforehand must survive the refusal: a failed map query does not touch the
    // caller's list.
    std::vector<QorVVMapType> maps(1);
    EXPECT_EQ(qortcl_getvvmap(cred(), "novol", maps, e), QORTCL_PARSER_ERROR);
    EXPECT_EQ(e, "VV novol not found");
    EXPECT_EQ(maps.size(), 1u);
    std::vector<QorBitmap> bm(1);
    // Both WWNs exist and the range is one whole block of 1 MiB, so the only thing left to refuse
    // is that the two volumes are not related by a snapshot.
    EXPECT_EQ(qortcl_getbitmap(cred(), "getunsharedmap", kWwnOther, "0", "1048576", "1048576", kWwn1, bm, e),
              QORTCL_PARSER_ERROR);
    EXPECT_EQ(e, "other and vol1 are not of the same VV family");
    EXPECT_TRUE(bm.empty());
    // This disk has id 12 and carries two of the usr regions of vol1, 32 and 16 long, so the array
    // will not let it go.
    EXPECT_EQ(qortcl_removeld(cred(), "tp-0-usr-0.0", "", e), QORTCL_STATUS_ERROR);
    EXPECT_EQ(e, "LD tp-0-usr-0.0 is in use by a volume");
    // The host exists and only the volume is unknown, so the message has to be the one about the
    // volume.
    EXPECT_EQ(qortcl_createvlun(cred(), "novol", "5", "esx1", false, e), QORTCL_STATUS_ERROR);
    EXPECT_EQ(e, "VV novol does not exist");
}

// Queries append to what the list held; a reply without rows empties it and reports
// "Empty tcllist" as success.
TEST_F(QortclMapTest, AppendAndClear) {
    const Credential c = cred();
    std::string e;
    std::vector<QorVLunType> vl;
    // With "-t" each export is one row, whatever paths its host has. The seed exports vol1 to esx1
    // and to esx2, hence two rows.
    ASSERT_EQ(qortcl_getvlun(c, "vol1", "", " -t", vl, e), QORTCL_SUCCESS);
    ASSERT_EQ(vl.size(), 2u);
    ASSERT_EQ(qortcl_getvlun(c, "other", "", " -t", vl, e), QORTCL_SUCCESS);
    // The two rows of vol1 stay in front and the single export of "other" is added behind them.
    ASSERT_EQ(vl.size(), 3u);
    EXPECT_EQ(vl[0].vname, "vol1");
    EXPECT_EQ(vl[2].vname, "other");
    // The volume exists but has no export in the seed. The reply is valid and has no rows, so the
    // three rows gathered so far are dropped.
    EXPECT_EQ(qortcl_getvlun(c, "thin1", "", "", vl, e), QORTCL_SUCCESS);
    EXPECT_TRUE(vl.empty());
    EXPECT_EQ(e, "Empty tcllist");

    std::vector<QorLDType> lds;
    ASSERT_EQ(qortcl_getld(c, "-filter id=12|7", lds, e), QORTCL_SUCCESS);
    ASSERT_EQ(lds.size(), 2u);
    ASSERT_EQ(qortcl_getld(c, "spare-ld.0", lds, e), QORTCL_SUCCESS);
    ASSERT_EQ(lds.size(), 3u);
    // The rows of one reply come by ascending id, 7 before 12, although both the seed and the
    // filter name 12 first. The row of the second call follows them although its id is not
    // compared with theirs.
    EXPECT_EQ(lds[0].id, "7");
    EXPECT_EQ(lds[1].id, "12");
    EXPECT_EQ(lds[2].name, "spare-ld.0");
    // An id that matches no disk is not refused; it gives a reply without rows, so the caller sees
    // success and an empty list.
    EXPECT_EQ(qortcl_getld(c, "-filter id=999", lds, e), QORTCL_SUCCESS);
    EXPECT_TRUE(lds.empty());
    EXPECT_EQ(e, "Empty tcllist");

    std::vector<QorPDType> pds;
    ASSERT_EQ(qortcl_getpd(c, pds, e), QORTCL_SUCCESS);
    ASSERT_EQ(qortcl_getpd(c, pds, e), QORTCL_SUCCESS);
    // Four seeded disks, listed twice without clearing the list in between.
    EXPECT_EQ(pds.size(), 8u);
    // The seed has disks, so an empty listing has to be supplied by hand: status 0 followed by an
    // empty list.
    answer("{getpd}", "0 {}\n");
    EXPECT_EQ(qortcl_getpd(c, pds, e), QORTCL_SUCCESS);
    EXPECT_TRUE(pds.empty());

    std::vector<QorSetType> sets;
    ASSERT_EQ(qortcl_getvvset(c, "vs1", sets, e), QORTCL_SUCCESS);
    ASSERT_EQ(qortcl_getvvset(c, "vs2", sets, e), QORTCL_SUCCESS);
    EXPECT_EQ(sets.size(), 2u);
    // An unknown set name gives an empty reply, whereas an unknown volume name in getvvmap is
    // refused.
    EXPECT_EQ(qortcl_getvvset(c, "nosuchset", sets, e), QORTCL_SUCCESS);
    EXPECT_TRUE(sets.empty());

    // Bitmaps never keep what the list held, on success either.
    std::vector<QorBitmap> bm(3);
    ASSERT_EQ(qortcl_getbitmap(c, "getallocmap", kWwn1, "0", "8388608", "1048576", "", bm, e), QORTCL_SUCCESS);
    // Three old rows go in and just the one of the reply comes out; appending would have given
    // four.
    EXPECT_EQ(bm.size(), 1u);
}

// Checks two views of the same seeded regions: the map lists each region with its disk, and the
// placement adds up the regions by the CPG of those disks.
TEST_F(QortclMapTest, VolumeMapsAndPlacement) {
    const Credential c = cred();
    std::string e;
    std::vector<QorVVMapType> maps;
    ASSERT_EQ(qortcl_getvvmap(c, "vol1", maps, e), QORTCL_SUCCESS) << e;
    ASSERT_EQ(maps.size(), 1u);
    const QorVVMapType &m = maps[0];
    // The regions come in volume order: 0 to 31 on disk 12, 32 to 47 on disk 7, and 48 to 63 on
    // disk 12 again, starting at 32 there because the first region fills the disk up to that
    // point. Disk 12 is therefore named twice.
    ASSERT_EQ(m.usr.size(), 3u);
    EXPECT_EQ(m.usr[0].vvoff, "0");
    EXPECT_EQ(m.usr[0].length, "32");
    EXPECT_EQ(m.usr[0].ldid, "12");
    EXPECT_EQ(m.usr[1].ldid, "7");
    EXPECT_EQ(m.usr[2].vvoff, "48");
    EXPECT_EQ(m.usr[2].ldoff, "32");
    ASSERT_EQ(m.sa.size(), 1u);
    EXPECT_EQ(m.sa[0].ldid, "9");
    // The seed gives vol1 regions in the usr and sa spaces only, so the other lists must be there
    // but empty.
    EXPECT_TRUE(m.sd.empty() && m.new_sa.empty() && m.new_sd.empty() && m.new_usr.empty());

    // A volume without regions has a map of empty lists.
    ASSERT_EQ(qortcl_getvvmap(c, "thin1", maps, e), QORTCL_SUCCESS);
    // The second map was appended. If the list has to grow, the reference m no longer points to a
    // valid row, so it must not be used from here on.
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_TRUE(maps[1].usr.empty() && maps[1].sa.empty());

    std::vector<QorVVCpgType> cpgs;
    ASSERT_EQ(qortcl_getvvcpg(c, cpgs, e), QORTCL_SUCCESS);
    // These point into cpgs and are valid only until that vector changes, so every check through
    // them comes before the clear() further down.
    const QorVVCpgType *vol1 = nullptr, *thin = nullptr;
    // The rows are looked up by name, so the test does not depend on the order of the volumes in
    // the reply.
    for (const QorVVCpgType &p : cpgs) {
        if (p.vvname == "vol1") vol1 = &p;
        if (p.vvname == "thin1") thin = &p;
    }
    ASSERT_TRUE(vol1 && thin);
    // Disks 12 and 7 both belong to cpg1 and are merged into one entry; disk 9 adds cpg2.
    ASSERT_EQ(vol1->vvcpglist.size(), 2u);
    EXPECT_EQ(vol1->vvcpglist[0].cpgname, "cpg1");
    EXPECT_EQ(vol1->vvcpglist[0].cpgid, "3");
    // 32 + 16 + 16, the three usr regions added up over both disks of cpg1.
    EXPECT_EQ(vol1->vvcpglist[0].usr, "64");
    EXPECT_EQ(vol1->vvcpglist[0].adm, "0");
    EXPECT_EQ(vol1->vvcpglist[1].cpgname, "cpg2");
    // The sa region of length 8 on disk 9 is counted as adm.
    EXPECT_EQ(vol1->vvcpglist[1].adm, "8");
    EXPECT_EQ(vol1->vvcpglist[1].new_usr, "0");
    EXPECT_TRUE(thin->vvcpglist.empty());

    // A row that lacks the placement field keeps its name.
    answer("{getvvcpg", "0 {{vol9}}\n");
    cpgs.clear();
    ASSERT_EQ(qortcl_getvvcpg(c, cpgs, e), QORTCL_SUCCESS);
    ASSERT_EQ(cpgs.size(), 1u);
    EXPECT_EQ(cpgs[0].vvname, "vol9");
    EXPECT_TRUE(cpgs[0].vvcpglist.empty());

    // A domain user does not see the maps of another domain's volumes.
    maps.clear();
    // User u2 belongs to dom1 and vol2 to dom2. The answer is the same as for a volume that does
    // not exist, so it does not reveal that the name is taken.
    EXPECT_EQ(qortcl_getvvmap(cred("u2", "pw2"), "vol2", maps, e), QORTCL_PARSER_ERROR);
    EXPECT_EQ(e, "VV vol2 not found");
    ASSERT_EQ(qortcl_getvvmap(cred("u2", "pw2"), "", maps, e), QORTCL_SUCCESS);
    // Of the seven seeded volumes, including the two of the volume table, u2 sees all but vol2:
    // those without a domain and "other" in dom1.
    EXPECT_EQ(maps.size(), 6u);
    ASSERT_EQ(qortcl_getvvmap(c, "", maps, e), QORTCL_SUCCESS);
    // The full listing of seven is appended to the six rows already there.
    EXPECT_EQ(maps.size(), 13u);
}

// Every single blank separates two members, so a double or trailing blank yields an empty member
// instead of being skipped. Only an empty text gives an empty list rather than one empty member.
// The function works on text alone, so no fixture is needed.
TEST(QortclSetMembers, Split) {
    struct Case {
        std::string text;
        std::vector<std::string> members;
    } cases[] = {
        {"", {}},
        {"vol1", {"vol1"}},
        {"a b c", {"a", "b", "c"}},
        {"a  b", {"a", "", "b"}},
        {"a ", {"a", ""}},
    };
    for (const Case &k : cases) EXPECT_EQ(qortcl_split_members(k.text), k.members) << k.text;
}

TEST_F(QortclMapTest, VolumeSets) {
    std::string e;
    std::vector<QorSetType> sets;
    ASSERT_EQ(qortcl_getvvset(cred(), "", sets, e), QORTCL_SUCCESS);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].name, "vs1");
    // The members keep the order in which the seed names them; they are not sorted.
    EXPECT_EQ(sets[0].members, (std::vector<std::string>{"vol1", "thin1", "other"}));
    EXPECT_EQ(sets[0].type, "vvset");
    EXPECT_EQ(sets[1].members, std::vector<std::string>{"vol1"});
    // A set without members is still listed, with an empty member list rather than one empty name.
    EXPECT_TRUE(sets[2].members.empty());
    // The provider passes a set VLUN's volume name as it stands.
    sets.clear();
    ASSERT_EQ(qortcl_getvvset(cred(), "set:vs2", sets, e), QORTCL_SUCCESS);
    ASSERT_EQ(sets.size(), 1u);
    // The prefix is accepted in the query, but the reply gives the plain set name, so a caller
    // must not compare the two texts directly.
    EXPECT_EQ(sets[0].name, "vs2");
}

TEST_F(QortclMapTest, Reservations) {
    std::string e;
    std::vector<QorSCSI2RSVType> r2;
    // An empty volume name asks for the reservations of all volumes; the seed has a single one of
    // this level.
    ASSERT_EQ(qortcl_getscsi2rsv(cred(), "", r2, e), QORTCL_SUCCESS);
    ASSERT_EQ(r2.size(), 1u);
    EXPECT_EQ(r2[0].scsi_level, "2");
    EXPECT_EQ(r2[0].vvname, "vol1");
    EXPECT_EQ(r2[0].hostname, "esx1");
    EXPECT_EQ(r2[0].hostwwn, "10000000C9AABB01");
    EXPECT_EQ(r2[0].rsv_time, "1700000000");

    std::vector<QorSCSI3RSVType> r3;
    ASSERT_EQ(qortcl_getscsi3rsv(cred(), "vol1", r3, e), QORTCL_SUCCESS);
    ASSERT_EQ(r3.size(), 1u);
    // The type contains a blank. It arrives as one field because the reply encloses it in braces.
    EXPECT_EQ(r3[0].rsvtype, "Write Exclusive");
    EXPECT_EQ(r3[0].rsvkey, "0xabc");
    EXPECT_EQ(r3[0].regcount, "2");
    ASSERT_EQ(r3[0].reginfo.size(), 2u);
    // The second registration is the one checked because its WWN, key, path and host all differ
    // from the holder's, so values copied from the reservation itself would be noticed.
    EXPECT_EQ(r3[0].reginfo[1].wwn, "10000000C9AABB02");
    EXPECT_EQ(r3[0].reginfo[1].key, "0xdef");
    EXPECT_EQ(r3[0].reginfo[1].lpid, "1:1:2");
    EXPECT_EQ(r3[0].reginfo[1].hostname, "esx2");

    // The count is copied as reported, not compared with the registrations.
    answer("getscsi3rsv", "0 {{3 vol1 W1 k1 esx1 0:1:1 5 {Write Exclusive} 1 0 7 1 {W1 k1 0:1:1 esx1}}}\n");
    r3.clear();
    ASSERT_EQ(qortcl_getscsi3rsv(cred(), "", r3, e), QORTCL_SUCCESS);
    ASSERT_EQ(r3.size(), 1u);
    EXPECT_EQ(r3[0].regcount, "5");
    EXPECT_EQ(r3[0].rsvgen, "7");
    EXPECT_EQ(r3[0].reginfo.size(), 1u);
}

// Follows exports from creation through listing to removal. The steps build on one another: the
// exports of thin1 and of the set made here are the ones listed and removed further down.
TEST_F(QortclMapTest, VlunLifecycle) {
    const Credential c = cred();
    std::string e;
    ASSERT_EQ(qortcl_createvlun(c, "thin1", "4", "esx3", false, e), QORTCL_SUCCESS) << e;
    // A successful setter leaves the message empty.
    EXPECT_EQ(e, "");
    ASSERT_EQ(qortcl_createvlun(c, "thin1", "1000004", "esx3", true, e), QORTCL_SUCCESS) << e;
    // LUN 4 on esx3 was just given to thin1. The number is taken for the whole host, not per
    // volume, so vol1 cannot have it as well.
    EXPECT_EQ(qortcl_createvlun(c, "vol1", "4", "esx3", false, e), QORTCL_STATUS_ERROR);
    EXPECT_EQ(e, "LUN 4 is already in use on host esx3");
    EXPECT_EQ(qortcl_createvlun(c, "vol1", "4", "nohost", false, e), QORTCL_STATUS_ERROR);
    EXPECT_EQ(e, "Host nohost does not exist");
    // The number is refused although the far higher 1000004 was accepted above: that call passed
    // the sub-LUN flag and this one does not.
    EXPECT_EQ(qortcl_createvlun(c, "vol1", "20000", "esx4", false, e), QORTCL_STATUS_ERROR);
    EXPECT_EQ(e, "Invalid LUN 20000");
    ASSERT_EQ(qortcl_createvlun(c, "set:vs2", "8", "set:cluster1", false, e), QORTCL_SUCCESS) << e;

    // Without "-t" an export is listed once per path of its host.
    std::vector<QorVLunType> active;
    // The seeded host esx1 has two FC paths, so its single export gives two rows with the same LUN
    // and different WWNs and ports.
    ASSERT_EQ(qortcl_getvlun(c, "vol1", "esx1", "", active, e), QORTCL_SUCCESS);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].hwwn, "10000000C9AABB01");
    EXPECT_EQ(active[0].porttype, "fc");
    EXPECT_EQ(active[1].hwwn, "10000000C9AABB02");
    EXPECT_EQ(active[1].port, "1:1:1");
    EXPECT_EQ(active[1].lun, "1");
    active.clear();
    // The filter leaves out the sub-LUN export 1000004, which would otherwise be listed as well.
    // The row left shows a path over iSCSI, whose hwwn holds an iSCSI name instead of a WWN.
    ASSERT_EQ(qortcl_getvlun(c, "thin1", "esx3", "-filter isSublun=No", active, e), QORTCL_SUCCESS);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].hwwn, "iqn.1998-01.com.example:esx3");
    EXPECT_EQ(active[0].porttype, "iscsi");
    active.clear();
    ASSERT_EQ(qortcl_getvlun(c, "set:vs2", "", "", active, e), QORTCL_SUCCESS);
    // An export to a host set is one row without a path, although the member esx3 has one, so its
    // hwwn is empty.
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].hname, "set:cluster1");
    EXPECT_EQ(active[0].hwwn, "");

    std::vector<QorVLunType> vl;
    ASSERT_EQ(qortcl_getvlun(c, "thin1", "", " -t", vl, e), QORTCL_SUCCESS);
    ASSERT_EQ(vl.size(), 2u);
    EXPECT_EQ(vl[0].lun, "4");
    EXPECT_EQ(vl[0].hname, "esx3");
    EXPECT_EQ(vl[0].isSubLUN, "No");
    EXPECT_EQ(vl[0].vwwn, "60002AC0000000000000000400004242");
    // Each VLUN has a serial of its own, which the array's VLUN events name.
    EXPECT_FALSE(vl[0].serial.empty());
    EXPECT_NE(vl[0].serial, vl[1].serial);
    EXPECT_EQ(vl[1].isSubLUN, "Yes");
    vl.clear();
    ASSERT_EQ(qortcl_getvlun(c, "thin1", "", "-t -filter isSublun=No", vl, e), QORTCL_SUCCESS);
    ASSERT_EQ(vl.size(), 1u);
    EXPECT_EQ(vl[0].lun, "4");

    // The export is removed by the three values its listing gave, which shows that a listed row
    // can be passed back as it is.
    ASSERT_EQ(qortcl_removevlun(c, vl[0].vname, vl[0].lun, vl[0].hname, e), QORTCL_SUCCESS);
    // Removing the same export again is refused, so a caller that repeats a removal must be ready
    // for this error.
    EXPECT_EQ(qortcl_removevlun(c, "thin1", "4", "esx3", e), QORTCL_STATUS_ERROR);
    EXPECT_EQ(e, "VLUN thin1 4 esx3 does not exist");
    vl.clear();
    ASSERT_EQ(qortcl_getvlun(c, "", "esx3", "", vl, e), QORTCL_SUCCESS);
    // Only the sub-LUN export is left under esx3. The export to set:cluster1 does not count here,
    // although esx3 is a member, because the host name is matched as the export holds it.
    ASSERT_EQ(vl.size(), 1u);
    EXPECT_EQ(vl[0].lun, "1000004");

    // A domain user does not list the exports of another domain's volumes.
    vl.clear();
    ASSERT_EQ(qortcl_getvlun(cred("u2", "pw2"), "", "", "", vl, e), QORTCL_SUCCESS);
    std::set<std::string> names;
    // The set folds the several path rows of one export into one name. The domain is joined on so
    // that "-", the mark for no domain, is checked as well.
    for (const QorVLunType &v : vl) names.insert(v.vname + "/" + v.domain);
    // The export of vol2, which is in dom2, is the one missing.
    EXPECT_EQ(names, (std::set<std::string>{"vol1/-", "thin1/-", "other/dom1", "set:vs2/-"}));
    vl.clear();
    ASSERT_EQ(qortcl_getvlun(c, "vol2", "", "", vl, e), QORTCL_SUCCESS);
    ASSERT_EQ(vl.size(), 1u);
    EXPECT_EQ(vl[0].domain, "dom2");

    // Fields a row lacks stay empty.
    answer("{getvlun", "0 {{5 volx}}\n");
    vl.clear();
    ASSERT_EQ(qortcl_getvlun(c, "", "", "", vl, e), QORTCL_SUCCESS);
    ASSERT_EQ(vl.size(), 1u);
    EXPECT_EQ(vl[0].lun, "5");
    EXPECT_EQ(vl[0].vname, "volx");
    EXPECT_EQ(vl[0].hname, "");
    EXPECT_EQ(vl[0].serial, "");
}

// The bitmaps of the simulator's model, decoded as the provider decodes them.
TEST_F(QortclMapTest, BitmapRoundTrip) {
    const Credential c = cred();
    std::string e;
    std::vector<QorBitmap> bm;
    // 64 MiB in blocks of 1 MiB gives 64 blocks, so a block number in the sets below equals the
    // chunk number in the description of the seed.
    const std::string len = std::to_string(64 * MiB), chunk = std::to_string(MiB);
    ASSERT_EQ(qortcl_getbitmap(c, "getallocmap", kWwn1, "0", len, chunk, "", bm, e), QORTCL_SUCCESS) << e;
    ASSERT_EQ(bm.size(), 1u);
    EXPECT_EQ(bm[0].totalblocks, "64");
    // Chunks 9 and 10 come from a single write of two bytes at 10485759: one is the last byte of
    // chunk 9 and the other the first of chunk 10. A single byte is enough to mark a whole block.
    EXPECT_EQ(setBlocks(bm[0]), (std::set<unsigned>{0, 5, 9, 10, 20}));
    // 64 blocks at eight to a byte.
    EXPECT_EQ(unbase64(bm[0].encodedbitmap).size(), 8u);

    // The list can be reused without clearing it because each bitmap call empties it first, so
    // bm[0] is the newest row.
    ASSERT_EQ(qortcl_getbitmap(c, "getallocmap", kWwnSnap, "0", len, chunk, "", bm, e), QORTCL_SUCCESS);
    // Chunk 20 is missing because it was written after the snapshot was taken.
    EXPECT_EQ(setBlocks(bm[0]), (std::set<unsigned>{0, 5, 9, 10}));

    // Base (the older snapshot) first, the volume second: the chunks written since.
    ASSERT_EQ(qortcl_getbitmap(c, "getunsharedmap", kWwnSnap, "0", len, chunk, kWwn1, bm, e), QORTCL_SUCCESS)
        << e;
    EXPECT_EQ(setBlocks(bm[0]), (std::set<unsigned>{5, 20}));
    // The dedicated call must give the same blocks as the general one, although its command text
    // differs by a blank.
    ASSERT_EQ(qortcl_getunsharedmap(c, kWwnSnap, "0", len, chunk, kWwn1, bm, e), QORTCL_SUCCESS);
    EXPECT_EQ(setBlocks(bm[0]), (std::set<unsigned>{5, 20}));

    // A window from 4 MiB over 8 chunks: chunks 5, 9 and 10 are blocks 1, 5 and 6, 0x46.
    ASSERT_EQ(qortcl_getbitmap(c, "getallocmap", kWwn1, std::to_string(4 * MiB), std::to_string(8 * MiB), chunk,
                               "", bm, e),
              QORTCL_SUCCESS);
    EXPECT_EQ(bm[0].totalblocks, "8");
    EXPECT_EQ(unbase64(bm[0].encodedbitmap), std::vector<unsigned char>{0x46});

    // A last block shorter than the others, and 64 KiB blocks inside one written chunk:
    // only the grain written after the snapshot differs.
    ASSERT_EQ(qortcl_getbitmap(c, "getallocmap", kWwn1, std::to_string(9 * MiB), std::to_string(MiB + MiB / 2),
                               chunk, "", bm, e),
              QORTCL_SUCCESS);
    EXPECT_EQ(bm[0].totalblocks, "2");
    // The range is 1.5 MiB long, so the second block covers only half a chunk. It is still set,
    // because the written byte of chunk 10 is its very first.
    EXPECT_EQ(setBlocks(bm[0]), (std::set<unsigned>{0, 1}));
    ASSERT_EQ(qortcl_getunsharedmap(c, kWwnSnap, std::to_string(5 * MiB), std::to_string(MiB), "65536", kWwn1,
                                    bm, e),
              QORTCL_SUCCESS);
    EXPECT_EQ(bm[0].totalblocks, "16");
    // The write after the snapshot went to 5308416, which is 65536 past the start of chunk 5 and
    // so falls in block 1. Block 0 was written before the snapshot and is shared by both volumes,
    // so it stays clear.
    EXPECT_EQ(setBlocks(bm[0]), std::set<unsigned>{1});

    // A write through the model shows in the next map.
    {
        // The lock lasts only for this scope. It must be released before the next query, which the
        // simulator answers from the same model.
        auto lock = h.sim.modelLock();
        // One byte at the start of the last chunk, so that the final bit of the map is tested as
        // well.
        ASSERT_TRUE(sim_volume_write(h.sim.model(), "vol1", 63 * MiB, 1));
    }
    ASSERT_EQ(qortcl_getbitmap(c, "getunsharedmap", kWwnSnap, "0", len, chunk, kWwn1, bm, e), QORTCL_SUCCESS);
    EXPECT_EQ(setBlocks(bm[0]), (std::set<unsigned>{5, 20, 63}));
}

// Volumes of the volume table carry their data, maps and exports; a volume that leaves the
// table takes them along.
TEST_F(QortclMapTest, TableVolumes) {
    const Credential c = cred();
    std::string e;
    std::vector<QorBitmap> bm;
    // The seed has this WWN in upper case and the query asks in lower case, so the lookup must
    // ignore case. The range of 524288 bytes makes eight blocks of 65536.
    ASSERT_EQ(qortcl_getbitmap(c, "getallocmap", "60002ac000000000000000000a004242", "0", "524288", "65536", "",
                               bm, e),
              QORTCL_SUCCESS)
        << e;
    // The seed wrote tabbase at 65536 and at 262144, which are blocks 1 and 4.
    EXPECT_EQ(setBlocks(bm[0]), (std::set<unsigned>{1, 4}));
    ASSERT_EQ(qortcl_getbitmap(c, "getunsharedmap", "60002AC000000000000000000B004242", "0", "524288", "65536",
                               "60002AC000000000000000000A004242", bm, e),
              QORTCL_SUCCESS)
        << e;
    // Block 1 was written before the snapshot and is shared; the byte at 262144 came later.
    EXPECT_EQ(setBlocks(bm[0]), std::set<unsigned>{4});
    // The volume is 16 MiB, or 16777216 bytes, so this range is too long by exactly one byte.
    EXPECT_EQ(qortcl_getbitmap(c, "getallocmap", "60002AC000000000000000000A004242", "0", "16777217", "65536",
                               "", bm, e),
              QORTCL_PARSER_ERROR);
    EXPECT_EQ(e, "range passes the end of tabbase");

    ASSERT_EQ(qortcl_createvlun(c, "tabbase", "12", "esx4", false, e), QORTCL_SUCCESS) << e;
    std::vector<QorVLunType> vl;
    ASSERT_EQ(qortcl_getvlun(c, "tabbase", "", "", vl, e), QORTCL_SUCCESS);
    ASSERT_EQ(vl.size(), 1u);
    EXPECT_EQ(vl[0].vwwn, "60002AC000000000000000000A004242");

    std::vector<QorLDType> lds;
    ASSERT_EQ(qortcl_getld(c, "-filter id=60", lds, e), QORTCL_SUCCESS);
    ASSERT_EQ(lds.size(), 1u);
    // The one region of tabbase on disk 60 is 16 long. The value is reported with a decimal, so it
    // is compared as text in that form.
    EXPECT_EQ(lds[0].usedblocks, "16.0");
    {
        auto lock = h.sim.modelLock();
        // Only the entry in the volume table is erased, by its id. The region, the export and the
        // data are left to go by themselves, which the queries below check.
        h.sim.model().volumes.volumes.erase(50);
    }
    lds.clear();
    ASSERT_EQ(qortcl_getld(c, "-filter id=60", lds, e), QORTCL_SUCCESS);
    // The disk itself stays listed; only its use drops to zero, since the region went with the
    // volume.
    EXPECT_EQ(lds[0].usedblocks, "0.0");
    vl.clear();
    ASSERT_EQ(qortcl_getvlun(c, "tabbase", "", "", vl, e), QORTCL_SUCCESS);
    EXPECT_TRUE(vl.empty());
    std::vector<QorVVMapType> maps;
    // For a volume that is gone the map query is refused, while the VLUN query above succeeds with
    // no rows.
    EXPECT_EQ(qortcl_getvvmap(c, "tabbase", maps, e), QORTCL_PARSER_ERROR);
}

TEST_F(QortclMapTest, BitmapReportNames) {
    std::string e;
    // Only the exact report names are known: no bitmap command is sent otherwise.
    for (const char *name : {"GetAllocMap", "getallocmap ", "getUnsharedMap", ""}) {
        std::vector<QorBitmap> bm(1);
        // Without this, the commands of the previous name would still be in the log when it is
        // searched below.
        h.sim.clearLog();
        EXPECT_EQ(qortcl_getbitmap(cred(), name, kWwn1, "0", "65536", "65536", "", bm, e), QORTCL_CONN_ERROR)
            << name;
        EXPECT_TRUE(bm.empty());
        // Both bitmap commands contain "map", so this one search shows that neither was sent.
        for (const SimLogEntry &entry : h.sim.log()) EXPECT_EQ(entry.text.find("map"), std::string::npos);
    }
    // Two rows come back in reply order.
    answer("getallocmap", "0 {{8 gA==} {8 AQ==}}\n");
    std::vector<QorBitmap> bm;
    ASSERT_EQ(qortcl_getbitmap(cred(), "getallocmap", kWwn1, "", "", "", "", bm, e), QORTCL_SUCCESS);
    ASSERT_EQ(bm.size(), 2u);
    EXPECT_EQ(bm[0].encodedbitmap, "gA==");
    EXPECT_EQ(bm[1].encodedbitmap, "AQ==");
}

TEST_F(QortclMapTest, LogicalDisks) {
    const Credential c = cred();
    // The old text shows that a successful call resets the message instead of leaving it as it
    // was.
    std::string e = "stale";
    std::vector<QorLDType> lds;
    ASSERT_EQ(qortcl_getld(c, "-filter id=12|7|30", lds, e), QORTCL_SUCCESS);
    EXPECT_EQ(e, "");
    ASSERT_EQ(lds.size(), 3u);
    // Sorted by id, the rows are 7, 12 and 30, so index 1 in the checks below is disk 12.
    EXPECT_EQ(lds[0].name, "tp-0-usr-0.1");
    EXPECT_EQ(lds[0].usedblocks, "16.0");
    // Two regions of vol1 lie on this disk, 32 and 16 long; the use of a disk is the sum over its
    // regions.
    EXPECT_EQ(lds[1].usedblocks, "48.0");
    EXPECT_EQ(lds[2].usedblocks, "0.0");
    EXPECT_EQ(lds[2].blocks, "128.0");
    EXPECT_EQ(lds[1].cpgid, "3");
    EXPECT_EQ(lds[1].uuid, "ld-12");

    e = "stale";
    // No region lies on this disk, so the removal is accepted where that of tp-0-usr-0.0 is
    // refused in the test above.
    ASSERT_EQ(qortcl_removeld(c, "spare-ld.0", "", e), QORTCL_SUCCESS);
    EXPECT_EQ(e, "");
    lds.clear();
    // Asking by name for a disk that is gone succeeds with no rows.
    ASSERT_EQ(qortcl_getld(c, "spare-ld.0", lds, e), QORTCL_SUCCESS);
    EXPECT_TRUE(lds.empty());

    // A row without "usedblocks" leaves it empty, which is not "0.0".
    answer("{getld", "0 {{5 ld5 1 normal}}\n");
    ASSERT_EQ(qortcl_getld(c, "", lds, e), QORTCL_SUCCESS);
    ASSERT_EQ(lds.size(), 1u);
    EXPECT_EQ(lds[0].name, "ld5");
    EXPECT_EQ(lds[0].usedblocks, "");
}

// The clean-up after a fully provisioned volume's removal takes only its own unused disks.
TEST_F(QortclMapTest, UnusedDiskCleanUp) {
    const Credential c = cred();
    std::string e;
    std::vector<QorVVMapType> maps;
    // The map has to be read before the volume is erased; afterwards nothing tells which disks it
    // used.
    ASSERT_EQ(qortcl_getvvmap(c, "vol1", maps, e), QORTCL_SUCCESS);
    std::vector<std::string> ids;
    // This collects 12, 7 and 12 again, because one disk carries two regions. The repeat is kept
    // on purpose to test that the clean-up asks for each disk once.
    for (const QorVVMap_MapType &r : maps[0].usr) ids.push_back(r.ldid);
    {
        // The volume goes, as the volume removal takes it.
        auto lock = h.sim.modelLock();
        // Taking away the map entry frees the disks, so the simulator now reports them as unused.
        h.sim.model().map.volumes.erase("vol1");
    }

    // A listing that holds a disk not asked for stops the clean-up: nothing is removed.
    std::vector<SimRow> rows(3);
    rows[0].set("id", "7").set("name", "tp-0-usr-0.1").set("usedblocks", "0.0");
    rows[1].set("id", "12").set("name", "tp-0-usr-0.0").set("usedblocks", "0.0");
    // This disk is unused too, so only the check against the requested ids can keep it from being
    // removed.
    rows[2].set("id", "30").set("name", "spare-ld.0").set("usedblocks", "0.0");
    // This reply serves one listing; the next clean-up below gets the simulator's own again.
    answer("{getld", sim_ok(sim_rows("getld", rows)));
    // The old entry shows that the list of removed names is emptied even when the clean-up stops
    // with an error.
    std::vector<std::string> removed{"old"};
    h.sim.clearLog();
    EXPECT_EQ(qortcl_removeld_unused(c, ids, "", removed, e), QORTCL_API_ERROR);
    // The message must name the disk that was not expected.
    EXPECT_NE(e.find("30"), std::string::npos) << e;
    EXPECT_TRUE(removed.empty());
    for (const SimLogEntry &entry : h.sim.log()) EXPECT_EQ(entry.text.find("removeld"), std::string::npos);

    // With the array's own listing both disks of the volume go, and only they.
    h.sim.clearLog();
    ASSERT_EQ(qortcl_removeld_unused(c, ids, "", removed, e), QORTCL_SUCCESS) << e;
    // The disks go in the order of the listing, 7 before 12, not in the order of the ids passed
    // in.
    EXPECT_EQ(removed, (std::vector<std::string>{"tp-0-usr-0.1", "tp-0-usr-0.0"}));
    // The ids 12, 7, 12 became one filter without the repeat, in the order of their first
    // appearance.
    EXPECT_EQ(h.sim.count("{getld -filter id=12|7}\n"), 1u);
    EXPECT_EQ(h.sim.count("{removeld  tp-0-usr-0.0}\n"), 1u);
    std::vector<QorLDType> lds;
    ASSERT_EQ(qortcl_getld(c, "", lds, e), QORTCL_SUCCESS);
    std::set<std::string> left;
    for (const QorLDType &ld : lds) left.insert(ld.id);
    // The six seeded disks without 7 and 12. Disk 30 is unused as well and still stays, because it
    // did not belong to the volume.
    EXPECT_EQ(left, (std::set<std::string>{"9", "30", "40", "60"}));

    // A disk still in use stays; its refusal is reported, the others still go.
    rows.resize(2);
    // The listing calls the disk unused while the removal is refused below, as happens when a disk
    // is taken between the two commands.
    rows[0].set("id", "9").set("name", "tp-0-sa-0.0").set("usedblocks", "0.0");
    rows[1].set("id", "30").set("name", "spare-ld.0").set("usedblocks", "0.0");
    answer("{getld", sim_ok(sim_rows("getld", rows)));
    // The text must match the command exactly, including the double blank that the empty options
    // leave.
    h.sim.refuse(1, "removeld  tp-0-sa-0.0", "LD tp-0-sa-0.0 is busy");
    // Id 9 is passed twice, yet the message expected below reports its refusal once.
    EXPECT_EQ(qortcl_removeld_unused(c, {"9", "30", "9"}, "", removed, e), QORTCL_STATUS_ERROR);
    EXPECT_EQ(e, "tp-0-sa-0.0: LD tp-0-sa-0.0 is busy");
    // The disk after the refused one was still removed, so the error status does not mean that
    // nothing was done; the caller has to read this list.
    EXPECT_EQ(removed, std::vector<std::string>{"spare-ld.0"});

    // Nothing asked, nothing sent.
    h.sim.clearLog();
    EXPECT_EQ(qortcl_removeld_unused(c, {}, "", removed, e), QORTCL_SUCCESS);
    // With no ids not even the listing is requested, so the count of commands stays at zero.
    EXPECT_EQ(h.sim.commandCount(), 0u);
}

TEST_F(QortclMapTest, SpaceAndDisks) {
    const Credential c = cred();
    std::string e;
    std::vector<QorSpaceType> sp;
    // Free space of the valid FC disks (1000 MiB), three quarters usable under RAID 5.
    ASSERT_EQ(qortcl_getspace(c, "r5", "FC", "", sp, e), QORTCL_SUCCESS) << e;
    ASSERT_EQ(sp.size(), 1u);
    // 400 + 600 from disks 0 and 1. Disk 3 is also FC with 1000 free, but it has failed and does
    // not count; disk 2 is SSD.
    EXPECT_EQ(sp[0].rawmb, "1000");
    EXPECT_EQ(sp[0].usemb, "750");
    EXPECT_EQ(sp[0].cpginfo, "-");
    ASSERT_EQ(qortcl_getspace(c, "", "", "-t r1 -ha mag -p -devtype SSD", sp, e), QORTCL_SUCCESS) << e;
    ASSERT_EQ(sp.size(), 2u);
    // The SSD disk has 800 free, and RAID 1 keeps two copies, which leaves half. The row is the
    // second because the list was not cleared.
    EXPECT_EQ(sp[1].usemb, "400");
    EXPECT_EQ(qortcl_getspace(c, "r9", "", "", sp, e), QORTCL_PARSER_ERROR);
    EXPECT_EQ(e, "Invalid RAID type r9");

    std::vector<QorPDType> pds;
    ASSERT_EQ(qortcl_getpd(c, pds, e), QORTCL_SUCCESS);
    // The failed disk is listed here, unlike in the space figures, so a caller that wants usable
    // disks has to look at the state.
    ASSERT_EQ(pds.size(), 4u);
    EXPECT_EQ(pds[0].id, "0");
    EXPECT_EQ(pds[0].devtype, "FC");
    EXPECT_EQ(pds[0].state, "valid");
    EXPECT_EQ(pds[0].capacity.total, "1000");
    EXPECT_EQ(pds[0].capacity.free, "400");
    EXPECT_EQ(pds[0].totalchunks, "0");
    EXPECT_EQ(pds[3].state, "failed");
    // Members beyond the identity, counts, state and total and free capacity stay empty.
    EXPECT_EQ(pds[0].capacity.volumes, "");
    EXPECT_EQ(pds[0].chunkSize, "");
    EXPECT_EQ(pds[0].pos.cageid, "");
    EXPECT_EQ(pds[0].inq.serial, "");

    // A row without state or capacity still fills what it has.
    answer("{getpd}", "0 {{7 NL 2000}}\n");
    pds.clear();
    ASSERT_EQ(qortcl_getpd(c, pds, e), QORTCL_SUCCESS);
    ASSERT_EQ(pds.size(), 1u);
    // The row gives id, device type and size and then ends, so size is the last member that is
    // filled.
    EXPECT_EQ(pds[0].size, "2000");
    EXPECT_EQ(pds[0].state, "");
    EXPECT_EQ(pds[0].capacity.total, "");
}

}  // namespace
