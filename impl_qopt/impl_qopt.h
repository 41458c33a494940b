// impl_qopt.h: registration and teardown entries of the 8-bit backend "qopt_nhwc" (id 30),
// called by impl_init and impl_uninit.
#ifndef KAZ_IMPL_QOPT_IMPL_QOPT_H
#define KAZ_IMPL_QOPT_IMPL_QOPT_H

struct znrt_net;

// Enters every 8-bit kernel under id 30 in the net's kernel tables (replacing earlier entries of
// that id), creates the group-0 worker pool when missing, and the gemmlowp contexts of groups 0
// to 3 that are missing, with nthread threads for group 0 and max(1, nthread / 2) for the others.
void impl_qopt_nhwc_init(znrt_net* net);
// Destroys the backend's pools with their workers and its gemmlowp contexts; the kernel entries
// stay. Nothing for a null net or one without backend state.
void impl_qopt_nhwc_uninit(znrt_net* net);

#endif
