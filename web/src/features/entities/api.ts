// The entity calls of the service. Each raises the ApiError of apiRequest;
// none catches anything.
import { apiRequest } from "../../api";
import {
  entityRequestBody,
  mapEntities,
  mapEntity,
  mapEntityDetail,
  mapEntitySettings,
  mapEntityTypes,
  type Entity,
  type EntityDetail,
  type EntityInput,
  type EntitySettings,
  type EntityType,
} from "./records";

export type EntityId = number | string;

export async function listEntityTypes(): Promise<EntityType[]> {
  return mapEntityTypes(await apiRequest("/entities/types"));
}

export async function listEntities(): Promise<Entity[]> {
  return mapEntities(await apiRequest("/entities"));
}

export async function getEntity(id: EntityId): Promise<EntityDetail> {
  return mapEntityDetail(await apiRequest(`/entities/${id}`));
}

export async function createEntity(input: EntityInput): Promise<Entity> {
  return mapEntity(await apiRequest("/entities", { method: "POST", body: entityRequestBody(input) }));
}

export async function updateEntity(id: EntityId, input: EntityInput): Promise<Entity> {
  return mapEntity(await apiRequest(`/entities/${id}`, { method: "PUT", body: entityRequestBody(input) }));
}

export async function deleteEntity(id: EntityId): Promise<{ rejected: boolean }> {
  const reply = await apiRequest(`/entities/${id}`, { method: "DELETE" });
  const rejected = typeof reply === "object" && reply !== null && (reply as Record<string, unknown>).rejected === true;
  return { rejected };
}

export async function getEntitySettings(): Promise<EntitySettings> {
  return mapEntitySettings(await apiRequest("/entities/settings"));
}

export async function setEntityAutoCreate(on: boolean): Promise<EntitySettings> {
  return mapEntitySettings(await apiRequest("/entities/settings", { method: "PATCH", body: { auto_create: on } }));
}

/** The ids of the entities linked to a task series (pass the series id, not an occurrence's). */
export async function getTaskEntities(taskId: EntityId): Promise<number[]> {
  const reply = await apiRequest(`/tasks/${taskId}/entities`);
  if (!Array.isArray(reply)) return [];
  const ids: number[] = [];
  for (const item of reply) {
    if (typeof item !== "object" || item === null) continue;
    const raw = (item as Record<string, unknown>).entity_id;
    if (raw === null || raw === undefined || raw === "" || typeof raw === "boolean") continue;
    const id = Number(raw);
    if (Number.isFinite(id) && id !== 0) ids.push(id);
  }
  return ids;
}

/**
 * Links and unlinks a task series so that it ends with `wantedIds`. Every
 * request starts at once and each settles on its own; a failure neither stops
 * nor undoes the others. Resolves to how many failed.
 */
export async function setTaskEntities(
  taskId: EntityId,
  currentIds: readonly number[],
  wantedIds: readonly number[],
): Promise<number> {
  const current = new Set(currentIds);
  const wanted = new Set(wantedIds);
  const toAdd = [...new Set(wantedIds.filter((id) => !current.has(id)))];
  const toRemove = [...new Set(currentIds.filter((id) => !wanted.has(id)))];
  const results = await Promise.allSettled([
    ...toAdd.map((id) => apiRequest(`/tasks/${taskId}/entities`, { method: "POST", body: { entity_id: id } })),
    ...toRemove.map((id) => apiRequest(`/tasks/${taskId}/entities/${id}`, { method: "DELETE" })),
  ]);
  return results.filter((result) => result.status === "rejected").length;
}
