package com.zelvaron.musicclient.nativemethod;

import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.Set;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * The safety net for sessions that are never closed: runs a clean-up action once its owner has
 * become unreachable, or earlier when {@link Cleanup#clean()} is called.
 *
 * <p>Where the platform has {@code java.lang.ref.Cleaner} (Java 9 and later, Android 13 / API 33
 * and later) one shared {@code Cleaner} does the work on its own daemon thread. Older Android
 * releases have no {@code Cleaner}: there the fallback keeps a {@link PhantomReference} per owner
 * and runs the actions of collected owners whenever an owner is registered or cleaned, that is on
 * every {@link SarnoviSession#open} and {@link SarnoviSession#close}; it starts no thread. With
 * the fallback, the native memory of forgotten sessions is therefore given back at the next open
 * or close after the collector has found them.
 */
abstract class SessionCleaner {
  /** Runs the action at most once. */
  interface Cleanup {
    void clean();
  }

  /** The platform's choice, made once. */
  static final SessionCleaner INSTANCE = create();

  private static SessionCleaner create() {
    try {
      Class.forName("java.lang.ref.Cleaner");
    } catch (ClassNotFoundException e) {
      return new QueueCleaner();
    }
    return new JdkCleaner();
  }

  /**
   * Registers an action to run once {@code owner} is unreachable. The action must not refer to
   * the owner.
   */
  abstract Cleanup register(Object owner, Runnable action);

  /** java.lang.ref.Cleaner, where the platform has it. */
  static final class JdkCleaner extends SessionCleaner {
    private final java.lang.ref.Cleaner cleaner = java.lang.ref.Cleaner.create();

    @Override
    Cleanup register(Object owner, Runnable action) {
      java.lang.ref.Cleaner.Cleanable c = cleaner.register(owner, action);
      return c::clean;
    }
  }

  /** The fallback: phantom references polled on every register and clean. */
  static final class QueueCleaner extends SessionCleaner {
    private final ReferenceQueue<Object> queue = new ReferenceQueue<>();
    // Keeps the references themselves reachable until they have run.
    private final Set<Ref> pending = Collections.synchronizedSet(
        Collections.newSetFromMap(new IdentityHashMap<>()));

    private final class Ref extends PhantomReference<Object> implements Cleanup {
      private final Runnable action;
      private final AtomicBoolean done = new AtomicBoolean();

      Ref(Object owner, Runnable action) {
        super(owner, queue);
        this.action = action;
      }

      @Override
      public void clean() {
        if (done.compareAndSet(false, true)) {
          pending.remove(this);
          clear();
          action.run();
        }
        drain();
      }

      void runOnce() {
        if (done.compareAndSet(false, true)) {
          pending.remove(this);
          action.run();
        }
      }
    }

    @Override
    Cleanup register(Object owner, Runnable action) {
      drain();
      Ref r = new Ref(owner, action);
      pending.add(r);
      return r;
    }

    /** Runs the actions of every owner collected so far. */
    void drain() {
      for (Reference<?> r; (r = queue.poll()) != null; ) {
        ((Ref) r).runOnce();
      }
    }

    int pendingCount() {
      return pending.size();
    }
  }
}
