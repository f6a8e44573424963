// The entities feature's public pieces: the records and their readers, the
// request functions (the task editor, the journal and the profile use them
// too), the mark, and the page.
export {
  DEFAULT_ENTITY_LIMIT,
  entitiesEnabled,
  entityColor,
  entityRequestBody,
  entityTypeColors,
  isAssistantSource,
  mapEntities,
  mapEntity,
  mapEntityDetail,
  mapEntitySettings,
  mapEntityTypes,
  mapJournalMentions,
  otherNames,
} from "./records";
export type {
  Entity,
  EntityCreator,
  EntityDetail,
  EntityInput,
  EntityLinkedTask,
  EntityRequestBody,
  EntitySettings,
  EntitySummary,
  EntityType,
  JournalMention,
} from "./records";
export {
  createEntity,
  deleteEntity,
  getEntity,
  getEntitySettings,
  getTaskEntities,
  listEntities,
  listEntityTypes,
  setEntityAutoCreate,
  setTaskEntities,
  updateEntity,
} from "./api";
export type { EntityId } from "./api";
export { EntityMark } from "./EntityMark";
export type { EntityMarkProps } from "./EntityMark";
export { EntityEditDialog } from "./EntityEditDialog";
export type { EntityEditDialogProps } from "./EntityEditDialog";
export { EntityDetailDialog } from "./EntityDetailDialog";
export type { EntityDetailDialogProps } from "./EntityDetailDialog";
export { EntitiesPage } from "./EntitiesPage";
