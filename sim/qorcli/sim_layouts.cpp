// The simulator's layout table: the field order of every reply interface, answered to
// "{getqorinterface}\n". This is the one place the order is written; each family adds the
// interfaces its queries reply with. A field "a,b" is member b of array a; the members of one
// array stand together.
#include "sim_family.h"

namespace {

// Turns reply layouts written as plain text into a table that the rest of the simulator looks up
// by interface name. build() splits the strings into names and field lists; sim_layouts() holds
// the single result, built on first use and constant from then on. sim_find_layout() searches that
// table, and sim_layout_names() filters one found layout into a set of names. Within an entry the
// adjacent literals join into one string, so the blank that opens a continuation piece keeps two
// field names apart, and the comma after the last piece keeps two interfaces apart.
const char *const kLayouts[] = {
    // system
    "getsys name id master cluster_bitmask online_bitmask sernum totalchunks freechunks sparechunks ldspacemb"
    " usedldspacemb vvadmmb vvsnapmb vvusermb vvtotmb systemmodel wwn systype location owner contact comment"
    " timezone totalnodes quadport syspcfg sysparms"
    // The controller nodes stand first among the groups: every node after the first is an item
    // of the node's size where the capacity group is due.
    " node,cbios_version node,nodepos_bitmask node,rev_major node,rev_minor node,rev_release node,mhz"
    " node,hname node,cpumem node,momem node,ncpus node,cpusernumlist node,bus_speed node,cptype"
    " node,nstat node,rcode node,cpuinfo node,stext node,psnum node,bat0 node,bat1 node,cache_en"
    " node,uptime"
    " capacity,total capacity,allocate capacity,volumes capacity,basevvs capacity,basevvs_user"
    " capacity,basevvs_copy capacity,basevvs_admin capacity,cpgs capacity,cpgs_copy capacity,cpgs_copy_used"
    " capacity,cpgs_copy_unused capacity,cpgs_admin capacity,cpgs_admin_used capacity,cpgs_admin_unused"
    " capacity,unmapped capacity,system capacity,system_internal capacity,system_spare"
    " capacity,system_spare_used capacity,system_spare_unused capacity,free capacity,free_init"
    " capacity,free_uninit capacity,failed capacity,unavailable capacity,cpgs_usr capacity,cpgs_usr_used"
    " capacity,cpgs_usr_unused capacity,cpgs_svcnt capacity,cpgs_shdvcnt capacity,cpgs_virtualsz"
    " capacity,cpgs_totusedsz capacity,cpgs_tdvvddcsz capacity,cpgs_tdvvddssz capacity,cpgs_tdvvwrtsz"
    " fan,priNodeID fan,secNodeID fan,fanID fan,speedInt fan,statusInt fan,ledInt fan,speedStr fan,statusStr"
    " fan,ledStr fan,stateFlagsInt fan,speed1Int fan,speed1Str fan,hotplugLedInt fan,hotplugLedStr"
    " chsizemb node0",
    "getversion name version internal_version showlevel is_qor_version",
    // The type group gives every translation table its members.
    "gettypesxlat vvstate ldstate cpgstate chstate fan_speed ldchposflag hwpin sfp_monitor vlmtype hajbod"
    " pcicard_type sys_type port_rate port_topology port_class2 port_conntype port_dev_conn port_mode option"
    " fw_state jb_subtype js_state jb_tsensst jb_tempfault jb_dsplst jb_audalrmst jb_hostport_state jb_eshst"
    " jb_eeshst jb_dsb_state jb_drvport_state esi_state pdstate_failed pdstate_degraded pdstate_additional"
    " fcrc_state component_type ldsetting_type rsv_type link_state node_state ps_state bat_state jb_ac_state"
    " jb_pwrsply_state jb_fan_state sys_fan_state xcb_queue pref_ch dimm_type task_type drive_type"
    " rm_sys_state rm_tgt_state rm_lnk_state rm_grp_state rm_tgt_mode rm_sys_mode rm_grp_vv_state"
    " rm_tgt_type cage_type multipath_type fpm_policy set_type host_cap port_config_mode led_color cache_type"
    " alert_state vv_space component_state event_severity movech_state port_cfgmode task_priority"
    " rm_lnk_type rbac_rights servicenode_comp nemoe_state nemoe_reset_reason target_state scsi_devtype"
    " kelm_lun_type port_protocol rm_grp_dr_state rm_vv_wwn_status lun_state devtype_external aocfg_mode"
    " aocfg_tier fabric_ie_type fabric_port_type fabric_port_state fabric_port_speed port_fo_state aluatype"
    " disk_media_type disk_conn_type qos_target qos_priority qos_latency qos_throttle cage_batt_states"
    " rm_tgt_qstatus disk_sed_state peer_type vmstate_type type,id type,shortDescr type,longDescr",
    // "iplist" holds a list of getnetIP rows.
    "getnet iplist default_route new_default_route ntp_server ifstats snmpstats dns_server",
    "getnetIP ipaddr netmask nodes conn status speed duplex autoneg failover_ping",
    // remote copy; the volumes of a group are the row's last items
    "getrcopy sysinfo,mode sysinfo,status sysinfo,nodes sysinfo,errtxt sysinfo,statusInt sysinfo,isbadcfg"
    " sysinfo,modeInt sysinfo,oldPorts"
    " targinfo,tarname targinfo,tarid targinfo,tarnodewwn targinfo,tarlinks targinfo,tartype targinfo,tarpol"
    " targinfo,tarstatus targinfo,tarver targinfo,tarflags targinfo,tarsockets targinfo,tarbuffsize"
    " targinfo,tarsysname targinfo,tarsysID targinfo,tarremotename targinfo,tarremoteID targinfo,tarstatusInt"
    " targinfo,tartypeInt targinfo,ismirrorcfgpol targinfo,tarhealth targinfo,tarcomputedremotenodewwn"
    " targinfo,qwip targinfo,qanum targinfo,qstatusqual targinfo,qstatus targinfo,qstatusInt"
    " targinfo,rm_tgt_status"
    " linkinfo,lnkname linkinfo,lnkid linkinfo,lnktarget linkinfo,lnktype linkinfo,lnknsp linkinfo,lnkaddr"
    " linkinfo,lnkport linkinfo,lnkipc linkinfo,lnkstatus linkinfo,lnktput linkinfo,lnkstatusInt"
    " linkinfo,lnkhealth linkinfo,lnktypeInt"
    " groupinfo,grpname groupinfo,grpid groupinfo,grprole groupinfo,grpnatural groupinfo,grptarget"
    " groupinfo,grpmode groupinfo,grpperiod groupinfo,grpsynctime groupinfo,grpsynctimeSecs"
    " groupinfo,grpmodeInt groupinfo,grpstate groupinfo,grpoptions groupinfo,grpdomain groupinfo,grpstateInt"
    " groupinfo,grproleInt groupinfo,grpnaturalInt groupinfo,isautorcvrpol groupinfo,isoverperalertpol"
    " groupinfo,grphealth groupinfo,grprmname groupinfo,grpdrstateInt groupinfo,grplocalusrcpg"
    " groupinfo,grplocalsnpcpg groupinfo,grpremoteusrcpg groupinfo,grpremotesnpcpg groupinfo,isautofailovr"
    " groupinfo,grpsnapfreq"
    " groupvvdata,vvname groupvvdata,vvid groupvvdata,vvresyncss groupvvdata,vvsyncss groupvvdata,vvstatus"
    " groupvvdata,vvsyncoff groupvvdata,vvsynclen groupvvdata,targetname groupvvdata,remvvname"
    " groupvvdata,remvvid groupvvdata,synctime groupvvdata,vviteration groupvvdata,synciteration"
    " groupvvdata,resynciteration groupvvdata,synctimeSecs groupvvdata,vvstatusInt groupvvdata,vvhealth"
    " groupvvdata,vvlocalwwn groupvvdata,vvlocalwwnre groupvvdata,vvremotewwn groupvvdata,vvremotewwnre"
    " groupvvdata,vvremotewwnstatus groupvvdata,asyncoutstanding groupdata",
    // users
    "getuser username domains,name domains,priv domains,isdefault domains,id domains,privInt",
    "getuserconn pid name addr client level levelInt domains ctime ctimeSecs current isCurrent clientname"
    " clientversion clienthost encrypted",
    // events and alerts; "catkey" and "els" of an alert stand last
    "geteventlog timesecs time hires_time nodeid seq class severity type data components severityInt isdatachange"
    " componentsLong comps,typeInt comps,idSpecified comps,id comps,name comps,containers.typeInt"
    " comps,containers.idSpecified comps,containers.id comps,containers.name",
    "geteventlogtop nomoreevents fnum token evlist prstate prnode",
    "getlogwait lastid,seq lastid,nodeid lastid,time format count evlist",
    "getalerttop token alerts",
    "getalert id type stime num ltime ltime_secs ctime ctime_secs nid Sev Inf keycode edata stateInt evt fixevt"
    " catkey els",
    // ---- volume maps, VLUNs, bitmaps, logical disks, space and disks ----
    // getvvmap: every space item is a list of "map" entries.
    "getvvmap name sa sd usr new_sa new_sd new_usr map,vvoff map,length map,ldid map,ldoff",
    "getvvcpg vvname vvcpginfo,cpgname vvcpginfo,cpgid vvcpginfo,adm vvcpginfo,snp vvcpginfo,usr"
    " vvcpginfo,new_adm vvcpginfo,new_snp vvcpginfo,new_usr",
    "getset id name domain comment type members",
    "getscsi2rsv scsi_level vvname hostname lpid hostwwn third_wwn third_party rsv_time",
    "getscsi3rsv scsi_level vvname hostwwn rsvkey hostname lpid regcount rsvtype rsvvalid rsvaptpl rsvgen"
    " rsvtypeInt reg,wwn reg,key reg,lpid reg,hostname",
    "getvlun lun vname hname hwwn port type porttype domain typeInt porttypeInt overallStateInt"
    " multipathTypeInt failedpathTypeInt failedpathintervalSec hostdevicename vwwn isSubLUN status id serial",
    "getunsharedmap totalblocks encodedbitmap",
    "getld id name rtype state owner backup backup2 backup3 toc_owner toc_backup toc_backup2"
    " toc_backup3 blocksize blocks usedblocks chunkcount rowsize stepsize setsize log logld lgcnt"
    " writethru refcnt ldck availability cavailability data_cmp_dsks data_cmp_secs devtype tptype"
    " cpgid keep_pinned domain devtypeInt availabilityInt cavailabilityInt minavailabilityInt"
    " spaceUsageInt isPreserved overallStateInt failedStatesInt degradedStatesInt additionalStatesInt"
    " minspeed isar1 creatime isPreservedMeta totalnodes setdata ldpatternid ldpattern uuid"
    " growpolicy allocatepolicy tot_rs ldck_done incons_num hidden snapblocks thinblocks system",
    "getspace rawmb usemb cleanmb cpginfo",
    "getpd id devtype size totalchunks freechunks sparechunks wwn state capacity,total capacity,volumes"
    " capacity,spare capacity,free capacity,failed capacity,unavailable chunkSize",
    // ---- end of volume maps, VLUNs, bitmaps, logical disks, space and disks ----
    // AO configurations, domains, sets, hosts and ports
    "getaocfg id name t0cpg t0cpgid t1cpg t1cpgid t2cpg t2cpgid mode domain domainid",
    "getdomain id name creation_time created_by comments creation_timeSecs retention_time_max",
    // A host's paths stand where "pstart" and "type" mark, each item naming its kind first.
    "gethost id name domain desc,location desc,ipaddr desc,os desc,model desc,contact desc,comment"
    " chap,chap_enabled chap,chap_name chap,target_chap_enabled chap,target_chap_name persona"
    " ha,hostname ha,os ha,arch ha,osver ha,ospatch ha,ip ha,mpsw ha,mpswver ha,clustersw ha,clusterswver"
    " ha,clusterid ha,clustername ha,lastupdateSecs ha,hostid uuid pstart type"
    " fc,wwn fc,lpid fc,hbafirmver fc,hbavendor fc,hbamodel fc,hbadrvver fc,hostspeed"
    " iscsi,iscsi_name iscsi,ipaddr iscsi,lpid iscsi,hostspeed",
    // Every kind of port in one layout; the virtual ports stand last.
    "getport lpid partner_id,lpid partner_id,portWwn_issciIp partner_id,nodeWwn_iscsiName failover_state mode"
    " state top rate cls cfgcontype cfgrate maxrate cfgmodeInt uniqnwwnInt vcn nodewwn portwwn type mfg"
    " cardtype cardrev fwrev serial hwtype modeInt compState rateInt cfgrateInt maxrateInt qlenInt cfgqlenInt"
    " maxqlenInt devconnInt protocol pconf devp,pos devp,name ipaddr netmask gw mtu portlabel modechange"
    " intcoalesce sfp_valid sfp_state sfp_speed sfp_brand sfp_model sfp_rev sfp_serial sfp_txdisable"
    " sfp_rxloss sfp_txfault sfp_qualified sfp_rxpowerlow sfp_ddmflag sfp_ddmlist sfp_stateInt sfp_speedInt"
    " sfp_txdisableInt sfp_rxlossInt sfp_txfaultInt topInt invconfInt cfgcontypeInt clsInt vcnInt"
    " intcoalesceInt modechangeInt iscsi_failover_port iscsi_ipaddr iscsi_netmask iscsi_gw iscsi_tpgt"
    " iscsi_mtu iscsi_tcpport iscsi_dhcp iscsi_isnsprim iscsi_isnssec iscsi_isnsport iscsi_name"
    " iscsi_cfg_ipaddr iscsi_cfg_netmask iscsi_cfg_gw iscsi_cfg_tpgt rcip_duplex rcip_autoneg"
    " vportl,wwn vportl,count",
    // ---- volumes, CPGs, tasks and templates ----
    // getvv: the statistic and logical-disk layout lists stand among the fields; the parser
    // gives the three statistic lists the members of "sstat" and the layout lists those of
    // "lddata", and "sstat" itself carries no item.
    "getvv id name master replicant replicant2 ro prnt roch rwch physprnt physprntsrcblocks"
    " physcomplete copyofid copyofname blocksize admsz admszr snapsz snapszr usrsz usrszr"
    " virtualsz virtualszr wwn started unavailable policies pol_str tptype cpgid usr_cpg_name"
    " snp_cpg_name awarn alimit awarn2 alimit2 creatime stalesv mapaudit admok physcopy promote"
    " cpfail sadmstat sdatastat susrstat postwarn postlimit postsafail postsdfail postwarn2"
    " postlimit2 postsdfail2 actualusedsa actualusedsd actualusedsd2 actualusedupdated"
    " rcopystatus domain usrcpgid isRO creatimeSecs overallStateInt failedStatesInt"
    " degradedStatesInt additionalStatesInt isBaseTP isSnapDynamic isPolStaless isPolOnehost"
    " isPolSystem isPolTpbzero isPolZeroPageDetect isPolNoCache isPolReadCache geom_spt geom_hpc"
    " geom_ssz lddata_user lddata_snp lddata_adm postwarnSecs postlimitSecs postsafailSecs"
    " postsdfailSecs postwarn2Secs postlimit2Secs postsdfail2Secs isMultiSpace isSnapshotDisable"
    " phcopyTaskId ssTaskId usrtuneTaskId snptuneTaskId expiretimeSecs expiretime comment"
    " spacecalctimeSecs retentimeSecs retentime grown_adm grown_usr grown_snp reclaimed_adm"
    " reclaimed_usr reclaimed_snp isPeer uuid hidden baseid udid isPolFilesystem allocatedsd tdvv"
    " tdvvddcsz tdvvddssz tdvvwrtsz space_unshared space_committed space_ts sstat,l2total"
    " sstat,l2free sstat,dbtotal sstat,dbnow",
    "lddata raid avail cfgavail setsize rowsize stepsize devtypeInt devspeed setdata",
    // getcpg: the growth, alert and layout sub-records are nested lists of their own layouts.
    "getcpg id name warnp satotal satotalr saused sausedr sdtotal sdtotalr sdused sdusedr"
    " usrtotal usrtotalr usrused usrusedr svtotal svtotalr sgtotal sgtotalr sacnt sdcnt usrcnt"
    " svcnt sgcnt uvcnt sagrow sdgrow saalert sdalert domain overallStateInt failedStatesInt"
    " degradedStatesInt additionalStatesInt lddata_sa lddata_sd comment uuid aocfgid rmusrcpgcnt"
    " rmsnapcpgcnt shared shdvcnt virtualsz totusedsz tdvvddcsz tdvvddssz tdvvwrtsz",
    "getcpgrow gwarn glimit gsize gpoint gargs",
    "getcpgalert warnpost limitpost failpost wpercpost warnpostSecs limitpostSecs failpostSecs"
    " wpercpostSecs",
    "gettask taskid name type typeInt phasenames err done cancelled errid curr_phase max_phase"
    " curr_step max_step start_time start_timeSecs finish_time finish_timeSecs last_update_time"
    " last_update_timeSecs system status_offset detail priority user",
    // gettemplate: "prop" names the properties as a whole; each follows as one "kval" item.
    "gettemplate tname type desc ntro prop kval,option kval,value kval,roflag kval,unspec",
    // ---- end of volumes, CPGs, tasks and templates ----
};

// Works from constant text alone and takes no lock, so its result is the same whenever it runs.
// sim_layouts() calls it once and keeps what it returns; calling it elsewhere would make a second
// table, whose entries have other addresses than the pointers sim_find_layout() gives out.
std::vector<SimLayout> build() {
    // Grows by push_back, which may move the elements already stored. Pointers to entries may
    // therefore be handed out only once the finished vector has reached its final place in
    // sim_layouts().
    std::vector<SimLayout> out;
    // The array's size comes from its initializer, so a new entry is picked up without a count to
    // adjust. The table keeps the order of the text, which decides the winner if an interface name
    // were ever listed twice.
    for (const char *entry : kLayouts) {
        // Only blanks separate words, so an array member such as "node,mhz" stays one word with
        // its comma, as sim_layout_names() needs it. Passing false leaves braces in place: these
        // are bare names, not quoted list items.
        std::vector<std::string> words = sim_split(entry, false);
        // Declared inside the loop so that each entry starts with an empty layout and carries
        // nothing over from the one before.
        SimLayout layout;
        // Relies on the entry holding at least one word: an empty or blank string in the table
        // would make this index run past the end of the vector.
        layout.iface = words[0];
        // Everything after the name, in the written order. "getversion name version
        // internal_version showlevel is_qor_version" splits into six words: the first becomes the
        // interface and the other five its fields, "name" at index 0. An entry with a name alone
        // would give an empty field list, since begin() + 1 then equals end().
        layout.fields.assign(words.begin() + 1, words.end());
        // Stores a copy, so the table owns its strings and depends neither on `words` nor on the
        // local `layout`.
        out.push_back(layout);
    }
    // Handed back by value; the caller's static takes over the vector, and no reference to this
    // local survives.
    return out;
}

}  // namespace

// The only access to the table. Going through a function rather than a global object lets code
// that runs during another file's static initialization use it: kLayouts holds just pointers to
// literals and is ready before such code starts, and the vector is built when first asked for.
const std::vector<SimLayout> &sim_layouts() {
    // Initialized on the first call only. The language makes other threads that arrive meanwhile
    // wait for build() to finish, and since the vector is const afterwards, readers need no lock
    // of their own.
    static const std::vector<SimLayout> table = build();
    // A reference to the static, not a copy: it stays good until static objects are destroyed at
    // program exit, as do pointers to its elements.
    return table;
}

// Finds an entry by a linear scan with an exact, case-sensitive comparison. The pointer leads into
// the static table, so the caller must not free it and may keep it while the program runs.
const SimLayout *sim_find_layout(const std::string &iface) {
    // Whole names are compared, not prefixes: "getnetIP" passes over the earlier "getnet" entry
    // and reaches its own. The first match ends the scan.
    for (const SimLayout &layout : sim_layouts())
        if (layout.iface == iface) return &layout;
    // An unknown name is an ordinary outcome, so callers have to test for null before they use the
    // fields, as sim_layout_names() does.
    return nullptr;
}

// Answers which names are valid, not where they stand: the set sorts them alphabetically and the
// reply order is lost. Code that needs the order must read SimLayout::fields instead.
std::set<std::string> sim_layout_names(const std::string &iface, const std::string &array) {
    std::set<std::string> out;
    // Borrowed from the static table, so it needs no release and stays valid through the loop
    // below.
    const SimLayout *layout = sim_find_layout(iface);
    // An unknown interface gives an empty set, the same answer as a known interface without the
    // requested array. A caller that must tell the two apart has to ask sim_find_layout() itself.
    if (!layout) return out;
    for (const std::string &f : layout->fields) {
        // Only the first comma counts, and a dot has no meaning here: "comps,containers.typeInt"
        // has its comma at 5, so its member name is "containers.typeInt". A plain attribute such
        // as "sernum" gives npos.
        size_t comma = f.find(',');
        // A field without a comma is an attribute even when it stands for a nested list, so
        // "lddata_user" of "getvv" is included here while "sstat,l2total" is not.
        if (array.empty() && comma == std::string::npos) out.insert(f);
        // Both tests are needed. The position must equal the array's length, so "cap" does not
        // match "capacity,total" (comma at 8, length 3); the text must agree too, since in
        // "gethost" both "fc,wwn" and "ha,os" have their comma at 2. For "capacity" the match
        // holds and "total" is inserted. A field without a comma, such as "node0", fails the first
        // test because npos equals no array length.
        if (!array.empty() && comma == array.size() && f.compare(0, comma, array) == 0)
            out.insert(f.substr(comma + 1));
    }
    // Member names come back without their array, so equal names of different arrays look alike:
    // "ipaddr" belongs to both "desc" and "iscsi" in "gethost". The caller has to remember which
    // array it asked for.
    return out;
}
