// The "Link" chooser of the Interface and Test places, shown when the inspection talks over
// several links.
import type { StatusLink } from "./interface_data.ts";
import { SelectField } from "../ui/index.ts";

export function LinkChooser({ links, chosen, onChoose }: { links: readonly StatusLink[]; chosen: string; onChoose: (link: string) => void }) {
  if (links.length < 2) return null;
  return (
    <SelectField
      inline
      className="comms-link-chooser"
      label="Link"
      value={chosen}
      options={links.map((link) => ({ value: link.link, label: link.link }))}
      onChange={onChoose}
    />
  );
}
