#ifndef ZELTO_PG_COMMON_ZELTO_PG_CONFIG_H
#define ZELTO_PG_COMMON_ZELTO_PG_CONFIG_H

#include <cstddef>

#include "foundation/array.h"
#include "foundation/red_black.h"
#include "pg_common/zelto_pg_error.h"

namespace tavrel
{
   class Scanner;
   class Output;

   // The parsed options of a zelto index, as the server keeps them with the relation: every field holds
   // the value given with CREATE INDEX, or -1.
   struct ZeltoPgRelOptions
   {
      int32 vl_len_;
      int32 treat_x_as_pseudoatom;
      int32 ignore_closing_bond_direction_mismatch;
      int32 fp_ord_size;
      int32 fp_any_size;
      int32 fp_tau_size;
      int32 fp_sim_size;
      int32 sub_screening_max_bits;
      int32 sim_screening_pass_mark;
      int32 nthreads;
   };

   // One index option: its name (also the configuration parameter it sets), where it lives in the record
   // and its bounds.
   struct ZeltoPgRelOption
   {
      const char *name;
      size_t offset;
      int min_value;
      int max_value;
   };

   enum
   {
      ZELTO_PG_REL_OPTION_COUNT = 9
   };
   const ZeltoPgRelOption *zeltoPgRelOptions();

   // The search configuration of a core session: integer parameters by name and the tautomer rules. Filled
   // from the configuration tables of a schema, overridden by the options of a new index, or read from an
   // index's configuration page; pushed into the core session of the calling thread.
   class ZeltoPgConfig
   {
   public:
      // Prefix "zelto postgres config".
      ZELTO_PG_DECLARE_ERROR;

      class TauParameter
      {
      public:
         // Reads the rule's two texts from in when given, writes them to out when given.
         void serialize(Scanner *in, Output *out);

         // Each text followed by one zero byte.
         Array<char> begin;
         Array<char> end;
      };

      typedef RedBlackStringObjMap<Array<char>> ParameterMap;
      typedef RedBlackObjMap<int, TauParameter> TauMap;

      ZeltoPgConfig();
      ~ZeltoPgConfig();

      ZeltoPgConfig(const ZeltoPgConfig &) = delete;
      ZeltoPgConfig &operator=(const ZeltoPgConfig &) = delete;

      // Replaces the content with the rows of zelto_config and zelto_tau_config of the schema.
      void readDefaultConfig(const char *schemaName);
      // Sets the parameters of the index options given with the index (a Relation).
      void updateByIndexConfig(void *indexRelation);

      void serialize(Array<char> &out);
      void deserialize(const void *data, int length);

      // Pushes every parameter, then every rule, into the current core session.
      void setUpZeltoConfiguration();

      // Text datums.
      void replaceInsertParameter(Datum name, Datum value);
      void replaceInsertParameter(const char *name, const char *value, int length);

      const ParameterMap &parameters() const
      {
         return _parameters;
      }
      const TauMap &tauParameters() const
      {
         return _tau_parameters;
      }

   private:
      void _clear();
      void _replaceInsertTauParameter(int rule, Datum begin, Datum end);
      int _getNumericValue(int entry);
      static void _toString(int value, Array<char> &out);

      ParameterMap _parameters;
      TauMap _tau_parameters;
   };
} // namespace tavrel

#endif
