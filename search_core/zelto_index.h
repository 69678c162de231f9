#ifndef ZELTO_SEARCH_CORE_ZELTO_INDEX_H
#define ZELTO_SEARCH_CORE_ZELTO_INDEX_H

namespace tavrel
{
   class OsLock;
   class Output;
   class Scanner;
   class ZeltoContext;

   // Producer of one structure's index record. The owner sets context and
   // skip_fingerprint before the first prepare.
   class ZeltoIndex
   {
   public:
      ZeltoIndex() : skip_fingerprint(false), context(nullptr)
      {
      }

      virtual ~ZeltoIndex()
      {
      }

      ZeltoIndex(const ZeltoIndex &) = delete;
      ZeltoIndex &operator=(const ZeltoIndex &) = delete;

      // lock guards the context's shared dictionary while the compact form
      // is written; null when no other thread writes records meanwhile.
      virtual void prepare(Scanner &scanner, Output &output, OsLock *lock) = 0;

      bool skip_fingerprint;
      ZeltoContext *context;
   };
} // namespace tavrel

#endif
