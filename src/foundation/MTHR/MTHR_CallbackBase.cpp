/*
 * Draws each named callback's id from an atomic counter starting at 1; a copy keeps its original's
 * id.
 */
#include "MTHR/MTHR_CallbackBase.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_nextId{1};

}  // namespace

MTHR_CallbackBase::MTHR_CallbackBase(const RWWString& name) : m_id(g_nextId.fetch_add(1)), m_name(name) {}

MTHR_CallbackBase::MTHR_CallbackBase(const MTHR_CallbackBase& other) = default;

MTHR_CallbackBase::~MTHR_CallbackBase() = default;
