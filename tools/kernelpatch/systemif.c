/* The replacement of the kernel's VVCMD_GET_PTBL handler: it checks the volume and the caller's
 * view of the cluster, waits for the volume's I/O gate with a bounded retry instead of failing
 * at once, and has a level-3 page served by the node that owns it. */
#include <linux/compiler.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <qor/qor_kern.h>

#include "patch.h"

#define GET_PTBL_RETRY_SLEEP_MS 1000
#define VV_MAX_NODES 8
#define OWNER_INFO_COUNT 32

/* The volume's identity as the event log shows it. */
static u64 vv_ident(const struct qor_vv *vv)
{
	return ((u64)vv->vv_sysid << 16) | vv->vv_objid;
}

static void vv_log(int code, const struct qor_vv *vv, const struct vv_get_ptbl_s *req, u64 a, u64 b,
		   u64 c, u64 d)
{
	impl_qor_log(code, vv_ident(vv), (u64)(s64)req->vgp_lvl, req->vgp_dbase, a, b, c, d);
}

/* A page of zeros would read as an empty table, and a dedup collector frees every store page
 * that no table references: the caller gets a status of its own instead. */
static int vv_not_usable(struct vv_get_ptbl_s *req)
{
	qor_set_memory(req->vgp_ttes, 0, sizeof(req->vgp_ttes));
	erbuff_printf(req->vgp_hdr.io_ertxt, "Volume with id %d not usable\n", (int)req->vgp_vid);
	return VGP_STATUS_VV_NOT_USABLE;
}

/* 0 when the caller, the alive mask and the inner cluster agree and every alive node is
 * integrated; else the message is in the error text and the status is VGP_STATUS_CLUSTER. */
static int cluster_view_check(struct vv_get_ptbl_s *req)
{
	u16 alive = cluster_nodes_alive();
	u16 inner = cluster_inner_nodes_alive();
	int node;

	if (inner != req->vgp_my_online) {
		erbuff_printf(req->vgp_hdr.io_ertxt, "Your online 0x%x My online 0x%x\n",
			      req->vgp_my_online, inner);
		return VGP_STATUS_CLUSTER;
	}
	if (alive != inner) {
		erbuff_printf(req->vgp_hdr.io_ertxt, "Online 0x%x inner 0x%x\n", alive, inner);
		return VGP_STATUS_CLUSTER;
	}
	for (node = 0; node < VV_MAX_NODES; node++) {
		struct nhd handle;

		if (!(alive & (1u << node)))
			continue;
		if (vv_nid2nhd(node, &handle) != 0 || !is_taglog_enabled(&handle)) {
			erbuff_printf(req->vgp_hdr.io_ertxt, "Node %d not integrated\n", node);
			return VGP_STATUS_CLUSTER;
		}
	}
	return 0;
}

/* One attempt whose I/O block succeeded, under the lock and the block. A level-3 page owned by
 * another node is only named in *forward_to: it is sent after both are left. */
static int read_blocked(struct qor_vv *vv, struct vv_get_ptbl_s *req, int *forward_to)
{
	int log = qor_log_level <= 3;
	int status, owner, count = OWNER_INFO_COUNT;

	if (req->vgp_lvl != 3) {
		status = do_get_ptbl(vv, req->vgp_lvl, req->vgp_dbase, req->vgp_ttes);
		if (log)
			vv_log(QOR_EVT_GET_PTBL_DONE, vv, req, IO_NODE_ANY, (u64)(s64)status, 0, 0);
		return status;
	}
	owner = vv_owner_info(vv, req->vgp_dbase, &count, 0, 0, 0);
	if (owner != VV_OWNER_SELF && (owner < 0 || owner >= VV_MAX_NODES)) {
		qor_set_memory(req->vgp_ttes, 0, sizeof(req->vgp_ttes));
		erbuff_printf(req->vgp_hdr.io_ertxt, "No owner of 0x%llx: the owner lookup answered %d\n",
			      (unsigned long long)req->vgp_dbase, owner);
		return VGP_STATUS_NO_OWNER;
	}
	if (owner == VV_OWNER_SELF) {
		status = do_get_ptbl(vv, req->vgp_lvl, req->vgp_dbase, req->vgp_ttes);
		vv_log(QOR_EVT_GET_PTBL_OWNER, vv, req, IO_NODE_ANY, (u64)(s64)status, 0, 0);
		return status;
	}
	/* Only a request that no node was asked for travels: one addressed here came from a node
	 * that took this one for the owner, and sending it on could pass it back and forth. */
	if (req->vgp_hdr.io_node != IO_NODE_ANY) {
		erbuff_printf(req->vgp_hdr.io_ertxt, "Node %d does not own 0x%llx\n", req->vgp_hdr.io_node,
			      (unsigned long long)req->vgp_dbase);
		return VGP_STATUS_CLUSTER;
	}
	*forward_to = owner;
	return 0;
}

int vvcmd_get_ptbl_patch_hotpatch(struct vv_get_ptbl_s *req)
{
	u32 vid = req->vgp_vid;
	struct sys_vv *ent;
	struct qor_vv *vv;
	int flag, status, j;
	int forward_to = -1;

	if (vid >= SystemVirtVolsCount || ACCESS_ONCE(SystemVirtVols[vid].svv_vid) != vid)
		return vv_not_usable(req);
	ent = &SystemVirtVols[vid];
	atomic_inc(&ent->svv_inuse);
	vv = ent->svv_vv;
	if (ACCESS_ONCE(ent->svv_vid) != vid || !vv || (vv->vv_state & QOR_VV_STATE_UNUSABLE) ||
	    ent->svv_removing) {
		atomic_dec(&ent->svv_inuse);
		return vv_not_usable(req);
	}
	status = cluster_view_check(req);
	if (status) {
		atomic_dec(&ent->svv_inuse);
		return status;
	}

	flag = req->vgp_hdr.io_node == IO_NODE_ANY;
	for (j = 0;; j++) {
		qor_rw_enter(&vv->vv_lock, 0);
		if (qor_log_level <= 3)
			vv_log(QOR_EVT_GET_PTBL_START, vv, req, (u64)flag, 0, 1, 0);
		if (vio_rw_block(1, flag, vv, 0, 0) == 0) {
			status = read_blocked(vv, req, &forward_to);
			vio_current_done_signal(vv, 1, flag, 0);
			qor_rw_exit(&vv->vv_lock);
			break;
		}
		get_ptbl_retries++;
		qor_rw_exit(&vv->vv_lock);
		if (j >= ACCESS_ONCE(get_ptbl_retry_cnt)) {
			status = VGP_STATUS_IO_BLOCKED;
			break;
		}
		qor_milli_sleep(GET_PTBL_RETRY_SLEEP_MS);
	}
	if (forward_to >= 0) {
		u8 asked = req->vgp_hdr.io_node;

		req->vgp_hdr.io_node = (u8)forward_to;
		status = remote_ioctl(req);
		req->vgp_hdr.io_node = asked;
		vv_log(QOR_EVT_GET_PTBL_OWNER, vv, req, (u64)forward_to, (u64)(s64)status, 0, 0);
	}

	atomic_dec(&ent->svv_inuse);
	if (status)
		erbuff_printf(req->vgp_hdr.io_ertxt, "Volume with id %d get_pbtl returned %d.\n", (int)vid,
			      status);
	return status;
}
