{ density: @ }
