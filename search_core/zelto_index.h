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

      // compute followed by writeCompact.
      void prepare(Scanner &scanner, Output &output, OsLock *lock)
      {
         compute(scanner, output);
         writeCompact(output, lock);
      }

      // Every step before the compact form; it only reads the context, so
      // it may run at any time. The structure stays in the object for
      // writeCompact.
      virtual void compute(Scanner &scanner, Output &output) = 0;

      // The compact form and the steps after it, once per successful compute.
      // lock guards the context's shared dictionary while the compact form is
      // written; null when no other thread writes records meanwhile.
      virtual void writeCompact(Output &output, OsLock *lock) = 0;

      bool skip_fingerprint;
      ZeltoContext *context;
   };
} // namespace tavrel

#endif
