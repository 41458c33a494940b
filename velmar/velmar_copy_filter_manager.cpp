// velmar_copy_filter_manager.cpp: the copy chain's top filter.
#include "velmar/velmar_copy_filter_manager.h"

namespace velmar {

bool VelmarCopyFilterManager::initWithContext(GLContext* context) {
  bool ok = VelmarFilter::initWithContext(context);
  if (ok && config().m_nInputIONMode == 2) ok = m_inputOES.initWithContext(context) && ok;
  return ok;
}

bool VelmarCopyFilterManager::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_context == nullptr) return false;
  if (config().m_nInputIONMode == 2) return m_inputOES.run(input, output);
  // The base pass with no program of its own is the 2D copy.
  return VelmarFilter::run(input, output);
}

void VelmarCopyFilterManager::release() {
  VelmarFilter::release();
  m_inputOES.release();
}

}  // namespace velmar
