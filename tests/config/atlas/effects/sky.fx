{ density: 3 }
