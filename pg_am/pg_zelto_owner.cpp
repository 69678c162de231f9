// Shadow tables follow the owner of their index's table. The server changes the owner of a table's
// indexes with the table (ALTER TABLE … OWNER TO, REASSIGN OWNED) but knows nothing of the tables an index
// keeps beside it: without this, the old owner would keep them, the new owner could not rebuild the index,
// and the old owner could be neither dropped nor have its objects dropped. As for an index, no owner
// record ties a shadow table to its role: DROP OWNED reaches it only through its index's table, and the
// role cannot be dropped while it owns that table.
//
// Plain server code only (no C++ objects): a server error may leave any of these functions.
#include "pg_common/pg_server.h"

extern "C"
{
#include "access/table.h"
#include "catalog/pg_authid.h"
#include "utils/snapmgr.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/pg_depend.h"
#include "commands/defrem.h"
#include "commands/tablecmds.h"
#include "utils/fmgroids.h"
#include "utils/syscache.h"

   void zeltoInstallOwnerHook(void);
}

namespace
{
   object_access_hook_type previous_object_access = NULL;
   // set while the hook itself changes owners: those changes run the hook again
   bool following = false;

   struct RelInfo
   {
      bool found;
      char kind;
      Oid owner;
      Oid am;
      Oid nspace;
   };

   RelInfo relInfo(Oid relation)
   {
      RelInfo info = {false, 0, InvalidOid, InvalidOid, InvalidOid};
      HeapTuple tuple = SearchSysCache1(RELOID, ObjectIdGetDatum(relation));
      if (!HeapTupleIsValid(tuple))
         return info;
      Form_pg_class form = (Form_pg_class)GETSTRUCT(tuple);
      info.found = true;
      info.kind = form->relkind;
      info.owner = form->relowner;
      info.am = form->relam;
      info.nspace = form->relnamespace;
      ReleaseSysCache(tuple);
      return info;
   }

   // The owner as the current command has left it: the hook runs before the change is visible to
   // the caches.
   Oid currentOwner(Oid relation)
   {
      Oid owner = InvalidOid;
      Relation classes = table_open(RelationRelationId, AccessShareLock);
      ScanKeyData key;
      ScanKeyInit(&key, Anum_pg_class_oid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relation));
      SysScanDesc scan = systable_beginscan(classes, ClassOidIndexId, true, SnapshotSelf, 1, &key);
      HeapTuple tuple = systable_getnext(scan);
      if (HeapTupleIsValid(tuple))
         owner = ((Form_pg_class)GETSTRUCT(tuple))->relowner;
      systable_endscan(scan);
      table_close(classes, AccessShareLock);
      return owner;
   }

   // The relations recorded as internal parts of relation.
   List *internalParts(Oid relation)
   {
      List *parts = NIL;
      Relation depends = table_open(DependRelationId, AccessShareLock);
      ScanKeyData key[2];
      ScanKeyInit(&key[0], Anum_pg_depend_refclassid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(RelationRelationId));
      ScanKeyInit(&key[1], Anum_pg_depend_refobjid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relation));
      SysScanDesc scan = systable_beginscan(depends, DependReferenceIndexId, true, NULL, 2, key);
      HeapTuple tuple;
      while (HeapTupleIsValid(tuple = systable_getnext(scan)))
      {
         Form_pg_depend record = (Form_pg_depend)GETSTRUCT(tuple);
         if (record->classid == RelationRelationId && record->objsubid == 0 && record->deptype == DEPENDENCY_INTERNAL)
            parts = lappend_oid(parts, record->objid);
      }
      systable_endscan(scan);
      table_close(depends, AccessShareLock);
      return parts;
   }

   // The shadow tables of a zelto index: its internal parts that are tables (a temporary index's, or
   // during a build), and the tables that are internal parts of its links.
   List *shadowTables(Oid index)
   {
      List *tables = NIL;
      List *parts = internalParts(index);
      ListCell *cell;
      foreach (cell, parts)
      {
         Oid part = lfirst_oid(cell);
         RelInfo info = relInfo(part);
         if (!info.found)
            continue;
         if (info.kind == RELKIND_RELATION)
            tables = lappend_oid(tables, part);
         else if (info.kind == RELKIND_INDEX)
         {
            List *linked = internalParts(part);
            ListCell *inner;
            foreach (inner, linked)
               if (relInfo(lfirst_oid(inner)).kind == RELKIND_RELATION)
                  tables = lappend_oid(tables, lfirst_oid(inner));
            list_free(linked);
         }
      }
      list_free(parts);
      return tables;
   }

   // Gives the shadow tables of the zelto index the index's owner (its table's).
   void followIndex(Oid index, Oid owner)
   {
      List *tables = shadowTables(index);
      ListCell *cell;
      foreach (cell, tables)
      {
         Oid table = lfirst_oid(cell);
         if (currentOwner(table) == owner)
            continue;
         // as the server recurses into a table's indexes: the table's owner may give its own parts away
         ATExecChangeOwner(table, owner, true, AccessExclusiveLock);
         CommandCounterIncrement();
         // like an index, the table is its owner's only through its index's table (see the build)
         changeDependencyOnOwner(RelationRelationId, table, BOOTSTRAP_SUPERUSERID);
      }
      list_free(tables);
   }

   void follow(Oid relation)
   {
      RelInfo info = relInfo(relation);
      if (!info.found || info.kind != RELKIND_INDEX)
         return;
      Oid zelto_am = get_am_oid("zelto", true);
      if (!OidIsValid(zelto_am) || info.am != zelto_am)
         return;
      Oid owner = currentOwner(relation);
      if (OidIsValid(owner))
         followIndex(relation, owner);
   }

   void zelto_owner_access(ObjectAccessType access, Oid classId, Oid objectId, int subId, void *arg)
   {
      if (previous_object_access != NULL)
         previous_object_access(access, classId, objectId, subId, arg);
      if (access != OAT_POST_ALTER || classId != RelationRelationId || subId != 0 || following)
         return;
      following = true;
      PG_TRY();
      {
         follow(objectId);
      }
      PG_FINALLY();
      {
         following = false;
      }
      PG_END_TRY();
   }
} // namespace

void zeltoInstallOwnerHook(void)
{
   previous_object_access = object_access_hook;
   object_access_hook = zelto_owner_access;
}
