/*
 * Sets up a slot's mutex and conditions with attributes that let separate processes share them,
 * then clears the message and writer-turn fields.
 */
#include "ipc/SharedMemory/MessageSlot.hpp"

namespace IPC {

void initialiseSlotMutex(pthread_mutex_t& mutex)
{
    pthread_mutexattr_t mutexAttributes;
    pthread_mutexattr_init(&mutexAttributes);
    pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
    // Robust: when the holder dies, the next locker gets EOWNERDEAD instead of waiting forever.
    pthread_mutexattr_setrobust(&mutexAttributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mutex, &mutexAttributes);
    // The attributes matter only while initialising, so they are destroyed at once.
    pthread_mutexattr_destroy(&mutexAttributes);
}

void initialiseSlot(MessageSlot& slot)
{
    initialiseSlotMutex(slot.mutex);

    pthread_condattr_t conditionAttributes;
    pthread_condattr_init(&conditionAttributes);
    pthread_condattr_setpshared(&conditionAttributes, PTHREAD_PROCESS_SHARED);
    pthread_cond_init(&slot.dataReady, &conditionAttributes);
    pthread_cond_init(&slot.slotFree, &conditionAttributes);
    pthread_condattr_destroy(&conditionAttributes);

    slot.hasMessage = false;
    slot.length = 0;
    slot.ticketsTaken = 0;
    slot.turn = 0;
    slot.givenUp = 0;
    slot.turnStartNs = 0;
}

} // namespace IPC
