// Which engine a Kysely instance speaks to (migrations shape a few types by it).
import { PostgresAdapter, type Kysely } from "kysely";

export type Engine = "sqlite" | "postgres";

export function engineOf(db: Kysely<any>): Engine {
  return db.getExecutor().adapter instanceof PostgresAdapter ? "postgres" : "sqlite";
}
