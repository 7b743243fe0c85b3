/*
 * Anchors the virtual destructor that lets derived objects be destroyed through this base.
 */
#include "LTHR/LTHR_SynchObject.h"

LTHR_SynchObject::~LTHR_SynchObject() = default;
