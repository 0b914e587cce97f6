// What the page's modules share: the machine's functions, the run going and
// the choices that outlive a run. One object, so that every module reads
// and sets the same values.
export const page = {
  machine: null,          // binding.js's functions, once the module has loaded
  run: null,              // the paced run going (run.js newRun()), or null
  inspecting: false,      // the beam inspector's panel is open beside the picture
  filter: 'sharp',        // the picture's scaling: sharp, integer or smooth
  address: new URLSearchParams(),  // the page's address (address.js readAddress())
  embedded: null,         // the single-file page's module and data, or null
  programs: [],           // the module's programs, in their order
  dataFiles: [],          // the show's data files
  defaultMachine: '',     // the PC a run gets when it names none
  programButtons: [],     // the program choice's buttons, one per program
  selected: 0,            // the program button the arrows are on
  keys: [],               // the front end's own keys (binding.js frontEndKeys())
  ownText: null,          // the visitor's text in the scroller, or null
  touchKeysWanted: false, // the on-screen keys are shown
};

export const FILTERS = ['sharp', 'integer', 'smooth'];
export const DATA_DIRECTORY = '/demo';
// Screenshots and videos as the window makes them: 4:3 at 1280x960.
export const CAPTURE_WIDTH = 1280;
export const CAPTURE_HEIGHT = 960;
// What web_run_frame() made.
export const KIND_FRAME = 0;
export const KIND_PROGRAM_ENDED = 1;
