import { useEffect, useRef, useState, type FormEvent } from "react";
import { Network } from "lucide-react";
import { Button, ErrorAlert, Field, Modal, errorText } from "../../ui";
import { createEntity, updateEntity } from "./api";
import { otherNames, type Entity, type EntityInput, type EntityType } from "./records";

export interface EntityEditDialogProps {
  open: boolean;
  /** The entity to edit; none for a new one. */
  entity: Entity | null;
  types: EntityType[];
  onClose: () => void;
  onSaved: (entity: Entity) => void;
}

interface FormValues {
  name: string;
  typeId: string;
  otherNames: string;
  description: string;
}

const NAME_OF_SPACES = "Enter a name, not only spaces.";

function valuesFor(entity: Entity | null, types: EntityType[]): FormValues {
  if (entity) {
    return {
      name: entity.displayName,
      typeId: String(entity.entityTypeId),
      otherNames: otherNames(entity).join(", "),
      description: entity.description ?? "",
    };
  }
  return { name: "", typeId: types.length > 0 ? String(types[0].id) : "", otherNames: "", description: "" };
}

/** Adds an entity or edits one. A failed save keeps the dialog and what was typed. */
export function EntityEditDialog({ open, entity, types, onClose, onSaved }: EntityEditDialogProps) {
  const [values, setValues] = useState<FormValues>(() => valuesFor(entity, types));
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // Fill the form each time the dialog opens, and when its entity or the
  // types change while it is open; nothing else touches what was typed. This
  // happens while rendering, so the opened dialog never shows the last values.
  const [filledFor, setFilledFor] = useState<{ open: boolean; entity: Entity | null; types: EntityType[] }>({
    open: false,
    entity,
    types,
  });
  if (filledFor.open !== open || (open && (filledFor.entity !== entity || filledFor.types !== types))) {
    setFilledFor({ open, entity, types });
    if (open) {
      setValues(valuesFor(entity, types));
      setError(null);
    }
  }
  useEffect(() => {
    if (open) nameRef.current?.setCustomValidity("");
  }, [open, entity, types]);

  const set = (field: keyof FormValues) => (value: string) => setValues((v) => ({ ...v, [field]: value }));

  const onNameChange = (value: string) => {
    set("name")(value);
    // A name of spaces passes "required" but is no name: refuse it the same way.
    nameRef.current?.setCustomValidity(value !== "" && value.trim() === "" ? NAME_OF_SPACES : "");
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (saving) return;
    if (values.name.trim() === "") {
      nameRef.current?.setCustomValidity(values.name === "" ? "" : NAME_OF_SPACES);
      nameRef.current?.reportValidity();
      return;
    }
    const form = event.currentTarget;
    if (typeof form.checkValidity === "function" && !form.checkValidity()) {
      form.reportValidity();
      return;
    }
    const input: EntityInput = {
      displayName: values.name,
      entityTypeId: Number(values.typeId),
      description: values.description,
      aliases: values.otherNames.split(","),
    };
    setError(null);
    setSaving(true);
    try {
      const saved = entity ? await updateEntity(entity.id, input) : await createEntity(input);
      if (!alive.current) return;
      onSaved(saved);
    } catch (failure) {
      if (alive.current) setError(errorText(failure, "Could not save"));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      dismissible={!saving}
      icon={Network}
      title={entity ? `Edit ${entity.displayName}` : "Track something new"}
    >
      <p className="dialog-body">Tolvar links your tasks to the people, projects and places you track here.</p>
      <form className="stack entity-form" onSubmit={submit}>
        <ErrorAlert>{error}</ErrorAlert>
        <Field label="Name">
          <input
            ref={nameRef}
            className="input"
            type="text"
            required
            maxLength={80}
            placeholder="e.g. Amma, Thesis, Gym"
            value={values.name}
            onChange={(e) => onNameChange(e.target.value)}
            data-autofocus="true"
          />
        </Field>
        <Field label="Type">
          <select className="input" required value={values.typeId} onChange={(e) => set("typeId")(e.target.value)}>
            {types.map((type) => (
              <option key={type.id} value={String(type.id)}>
                {type.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Other names" hint="Separate with commas. Tolvar matches these too.">
          <input
            className="input"
            type="text"
            placeholder="e.g. Mom, Mother"
            value={values.otherNames}
            onChange={(e) => set("otherNames")(e.target.value)}
          />
        </Field>
        <Field label="Description">
          <textarea
            className="input"
            placeholder="A line of context (optional)"
            value={values.description}
            onChange={(e) => set("description")(e.target.value)}
          />
        </Field>
        <div className="dialog-actions">
          <Button variant="ghost" disabled={saving} onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" variant="primary" loading={saving}>
            {entity ? "Save changes" : "Add"}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
